/*
 * Checks verify_manifest, which decodes a base64 Ed25519 signature, verifies it over the exact
 * bytes of the file and only then reads them as a manifest. The tests follow that order: the form
 * of the signature text, changed bytes, signatures that satisfy the equation but break the strict
 * rules, and correctly signed files with unacceptable content. The last two deal with the public
 * key, where a bad value ends the process instead of returning an error.
 */
#include "game/manifest/signature.h"

#include <sodium.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_settings.h"
#include "fixtures/manifest_signer.h"
#include "support/crypto.h"

namespace tavrin {
namespace {

using ::testing::HasSubstr;

class Signature : public ::testing::Test {
 protected:
  test::ManifestSigner signer;
  const std::string doc = test::sample_manifest(42);

  Outcome<Manifest> verify(std::string_view bytes, std::string_view sig) {
    return verify_manifest(bytes, sig, signer.public_key());
  }
};

TEST_F(Signature, SignatureTextAroundWhiteSpace) {
  const std::string sig = signer.sign(doc);
  // 64 bytes make 21 groups of three and one byte over: 21 * 4 + 4 = 88 characters, the last two
  // being "=". The cuts at 44 and 86 below rely on this.
  ASSERT_EQ(sig.size(), 88u);
  struct Case {
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {sig, true},
      {sig + "\n", true},
      {" \r\n\t" + sig + " \r\n", true},
      {"\xC2\xA0" + sig + "\xE3\x80\x80", true},  // no-break and ideographic spaces
      {sig.substr(0, 44) + "\n" + sig.substr(44), false},
      {sig.substr(0, 44) + " " + sig.substr(44), false},
      {sig.substr(0, 86), false},  // "==" padding left off
      {sig.substr(0, 86) + "=", false},
      {sig + "=", false},
      {"\xEF\xBB\xBF" + sig, false},  // a byte-order mark is not white space
      {"", false},
  };
  for (const Case& c : cases) {
    auto m = verify(doc, c.text);
    EXPECT_EQ(m.ok(), c.accepted) << c.text;
    if (!c.accepted && !m.ok()) {
      EXPECT_EQ(m.error(), Error::manifest_signature()) << c.text;
    }
  }
}

TEST_F(Signature, NonCanonicalBase64AndWrongLengthsAreRefused) {
  const std::string raw = signer.sign_raw(doc);
  std::string loose = crypto::base64_encode(raw);
  // The last character before the padding carries four unused bits; set one of them.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // In a canonical text those four bits are zero, so the index is a multiple of 16 and setting its
  // lowest bit always gives another letter, such as A to B or Q to R. A lenient decoder would
  // return the same 64 bytes for both.
  loose[85] = alphabet[alphabet.find(loose[85]) | 1];
  ASSERT_NE(loose, crypto::base64_encode(raw));
  std::string url_safe = crypto::base64_encode(raw);
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;

  // 65 bytes also encode to 88 characters, so the length of the text is not enough and the decoded
  // length has to be checked.
  const std::vector<std::string> refused = {
      loose,
      crypto::base64_encode(raw.substr(0, 63)),
      crypto::base64_encode(raw + "x"),
      crypto::base64_encode(raw + raw),
  };
  for (const std::string& text : refused)
    EXPECT_EQ(verify(doc, text).error(), Error::manifest_signature()) << text;
  // A signature without "+" or "/" is the same text in both alphabets and would rightly be
  // accepted, so the check is skipped then.
  if (url_safe != crypto::base64_encode(raw)) {
    EXPECT_EQ(verify(doc, url_safe).error(), Error::manifest_signature());
  }
}

TEST_F(Signature, AnyChangedByteOfTheFileFailsBeforeReading) {
  const std::string sig = signer.sign(doc);
  std::vector<std::string> changed = {
      doc.substr(0, doc.size() - 1),  // final line feed removed
      doc + "\n",                     // one more line feed
      " " + doc,                      // leading white space
      std::string(doc).replace(doc.find("42"), 2, "43"),
      "not json at all",  // would be a JSON error if it were read
  };
  // Flips one bit in the middle of the file, leaving its length unchanged.
  std::string flipped = doc;
  flipped[flipped.size() / 2] ^= 0x01;
  changed.push_back(flipped);
  for (const std::string& bytes : changed)
    EXPECT_EQ(verify(bytes, sig).error(), Error::manifest_signature());
  // Another key's signature of the same bytes.
  test::ManifestSigner other;
  EXPECT_EQ(verify(doc, other.sign(doc)).error(), Error::manifest_signature());
}

TEST_F(Signature, NonCanonicalScalarIsRefused) {
  // S + L satisfies the same equation; strict verification must refuse it.
  static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                      0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  std::string raw = signer.sign_raw(doc);
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // S is the second half of the 64 bytes, after R. The addition goes byte by byte from the
    // lowest: 0xF0 + 0xED = 0x1DD stores 0xDD and carries 1.
    unsigned sum = static_cast<unsigned char>(raw[32 + i]) + L[i] + carry;
    raw[32 + i] = static_cast<char>(sum & 0xFF);
    carry = sum >> 8;
  }
  // S is below L and L is below 2^253, so the sum fits in 32 bytes. A carry here would mean that
  // the test had built some other number.
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(verify(doc, crypto::base64_encode(raw)).error(), Error::manifest_signature());
}

TEST_F(Signature, SmallOrderCommitmentIsRefusedEvenWhenTheEquationHolds) {
  // R = identity (order 1) and S = k·a, so that [S]B = R + [k]A holds.
  const std::string R = std::string("\x01") + std::string(31, '\0');
  // Ed25519 hashes R, the public key and the message in this order, and k is that hash reduced
  // modulo the group order.
  std::string hash_input = R + signer.public_key_bytes() + doc;
  const std::string h = crypto::sha512(hash_input);
  unsigned char k[32], S[32];
  crypto_core_ed25519_scalar_reduce(k, reinterpret_cast<const unsigned char*>(h.data()));
  const std::string a = signer.secret_scalar();
  crypto_core_ed25519_scalar_mul(S, k, reinterpret_cast<const unsigned char*>(a.data()));

  // The equation does hold: [S]B == [k]A.
  unsigned char sb[32], ka[32];
  // The noclamp variants use the scalars as they are. The clamping ones would change bits of S and
  // k, and the two sides would no longer be equal.
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(sb, S), 0);
  ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(
                ka, k, reinterpret_cast<const unsigned char*>(signer.public_key_bytes().data())),
            0);
  ASSERT_EQ(std::string(reinterpret_cast<char*>(sb), 32),
            std::string(reinterpret_cast<char*>(ka), 32));

  // Since the equation was shown to hold, a refusal can only come from the check on R itself.
  const std::string sig = R + std::string(reinterpret_cast<char*>(S), 32);
  EXPECT_EQ(verify(doc, crypto::base64_encode(sig)).error(), Error::manifest_signature());
}

TEST_F(Signature, SignedFileIsThenReadStrictly) {
  struct Case {
    std::string bytes;
    std::optional<Error> error;  // none: accepted
    std::string json_part;
  };
  std::string schema_float = test::sample_manifest(42);
  // The counts are the lengths of the replaced texts, 11 and 15 characters, and must change with
  // them. Only the first occurrence is touched.
  schema_float.replace(schema_float.find("\"schema\": 1"), 11, "\"schema\": 1.0");
  std::string no_hidden = test::sample_manifest(42);
  no_hidden.erase(no_hidden.find("\"hidden\": true,"), 15);
  const std::vector<Case> cases = {
      {doc, std::nullopt, ""},
      {doc + "\n\r\n\t ", std::nullopt, ""},
      {doc + "x", Error::json(""), "trailing characters at line 25 column 1"},
      {"\xEF\xBB\xBF" + doc, Error::json(""), "expected value at line 1 column 1"},
      {test::sample_manifest(42, 2), Error::launcher_outdated(), ""},
      {test::sample_manifest(42, 0), Error::launcher_outdated(), ""},
      {schema_float, Error::json(""), "invalid type: floating point `1.0`, expected u32"},
      {no_hidden, Error::json(""), "missing field `hidden`"},
  };
  for (const Case& c : cases) {
    // The bytes are signed again for each case, so the signature holds and the outcome depends on
    // the content alone.
    auto m = verify(c.bytes, signer.sign(c.bytes));
    if (!c.error) {
      ASSERT_TRUE(m) << m.error().debug();
      EXPECT_EQ(m->serial, 42u);
      continue;
    }
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind(), c.error->kind());
    if (c.error->kind() == Error::Kind::Json) {
      EXPECT_THAT(m.error().message(), HasSubstr("Fichier de version illisible : " + c.json_part));
    }
  }
  auto outdated = verify(test::sample_manifest(42, 2), signer.sign(test::sample_manifest(42, 2)));
  EXPECT_EQ(outdated.error().message(),
            "Une mise à jour du Tavrin Launcher est nécessaire pour jouer.");
}

TEST(SignatureKey, ProductionKeyIsUsable) {
  // Looks at the key set at build time, so a build with an unusable key fails here and not at a
  // player's first launch.
  auto key = crypto::base64_decode(settings::kManifestPublicKey);
  ASSERT_TRUE(key) << "TAVRIN_MANIFEST_PUBLIC_KEY is not base64";
  EXPECT_TRUE(crypto::ed25519_valid_public_key(*key));
}

TEST(SignatureKeyDeathTest, BadBuiltInKeyIsAnInternalFault) {
  test::ManifestSigner signer;
  const std::string doc = test::sample_manifest(1);
  const std::string sig = signer.sign(doc);
  struct Case {
    std::string key;
    const char* text;
  };
  // The texts separate three stages: decoding, length and validity as a curve point. Unlike a
  // signature, the key is not trimmed, so a final line feed already fails the decoding.
  const std::vector<Case> cases = {
      {"", "clé publique de 32 octets"},
      {"not base64!", "clé publique en base64"},
      {signer.public_key() + "\n", "clé publique en base64"},
      {crypto::base64_encode(signer.public_key_bytes().substr(0, 31)), "clé publique de 32 octets"},
      {crypto::base64_encode(std::string("\x01") + std::string(31, '\0')),
       "clé publique ed25519 valide"},
  };
  // EXPECT_DEATH runs the call in a child process and matches the text against its standard error,
  // so the loop goes on after each abort.
  for (const Case& c : cases) EXPECT_DEATH((void)verify_manifest(doc, sig, c.key), c.text) << c.key;
}

}  // namespace
}  // namespace tavrin
