/*
 * Signs a fixed package with a key pair from the fixture, then checks that the untouched result is
 * accepted and altered ones are refused. The signer's text goes through parse_signature or
 * parse_public_key, and the parsed values go on to verify, so several tests edit a parsed copy
 * rather than the text. A second signer plays the foreign key. The last test leaves the fixture
 * aside and parses the configured key.
 */
#include "support/minisign.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "fixtures/minisign_signer.h"

namespace tavrin::minisign {
namespace {

using test::MinisignSigner;

// The explicit length keeps the bytes after the NUL, where the plain constructor would stop: 13
// bytes, the NUL and 19 more make 33. Recount when the text changes.
const std::string kPackage = std::string("package bytes\0with a NUL and more", 33);

class MinisignTest : public ::testing::Test {
 protected:
  // One signer serves the whole suite, so that signatures and key() belong to the same pair;
  // GoogleTest calls this before the suite's first test.
  static void SetUpTestSuite() { signer_ = new MinisignSigner(); }
  static void TearDownTestSuite() { delete signer_; }
  static PublicKey key() { return *parse_public_key_base64(signer_->public_key_base64()); }
  static MinisignSigner* signer_;
};
MinisignSigner* MinisignTest::signer_ = nullptr;

TEST_F(MinisignTest, AcceptsBothSignatureForms) {
  for (bool legacy : {false, true}) {
    auto sig = parse_signature(signer_->sign(kPackage, legacy));
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "timestamp:0\tfile:package");
    auto r = verify(key(), *sig, kPackage);
    EXPECT_TRUE(r.ok()) << (legacy ? "legacy: " : "prehashed: ") << r.error();
  }
}

TEST_F(MinisignTest, KeyIdIsTheOneMinisignPrints) {
  std::string file = signer_->public_key_file();
  auto k = parse_public_key(file);
  ASSERT_TRUE(k.ok()) << k.error();
  EXPECT_NE(file.find("minisign public key " + k->key_id_text() + "\n"), std::string::npos) << file;
  // Leading zeros are left out, as minisign does.
  PublicKey small;
  // The id is stored least significant byte first and printed from the last byte to the first: 02
  // 07 F6 down to A2 gives 0207F628E68387A2, and without its leading zero the 15 digits expected
  // here.
  small.key_id = {0xA2, 0x87, 0x83, 0xE6, 0x28, 0xF6, 0x07, 0x02};
  EXPECT_EQ(small.key_id_text(), "207F628E68387A2");
}

TEST_F(MinisignTest, RefusesWhatWasNotSigned) {
  for (bool legacy : {false, true}) {
    auto good = *parse_signature(signer_->sign(kPackage, legacy));
    std::string tampered = kPackage;
    tampered[3] ^= 1;
    auto r = verify(key(), good, tampered);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "la signature du paquet ne correspond pas à son contenu");

    auto bad_sig = good;
    bad_sig.signature[10] ^= 1;
    EXPECT_FALSE(verify(key(), bad_sig, kPackage).ok());
    EXPECT_FALSE(verify(key(), good, kPackage + "x").ok());

    // The trusted comment is signed too.
    auto comment = good;
    comment.trusted_comment += " edited";
    r = verify(key(), comment, kPackage);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "la signature du commentaire de confiance est invalide");
  }
}

// The comment's own signature can be checked before the file has arrived.
TEST_F(MinisignTest, TheTrustedCommentIsCheckedWithoutTheFile) {
  auto good = *parse_signature(signer_->sign(kPackage, false, "version:0.4.0"));
  EXPECT_EQ(good.trusted_comment, "version:0.4.0");
  EXPECT_TRUE(verify_trusted_comment(key(), good).ok());
  auto edited = good;
  edited.trusted_comment = "version:9.9.9";
  auto r = verify_trusted_comment(key(), edited);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "la signature du commentaire de confiance est invalide");
  MinisignSigner other;
  EXPECT_FALSE(verify_trusted_comment(key(), *parse_signature(other.sign(kPackage))).ok());
}

TEST_F(MinisignTest, RefusesAnotherKey) {
  MinisignSigner other;
  auto sig = *parse_signature(other.sign(kPackage));
  auto r = verify(key(), sig, kPackage);
  ASSERT_FALSE(r.ok());
  auto theirs = *parse_public_key(other.public_key_file());
  EXPECT_EQ(r.error(), "paquet signé par la clé " + theirs.key_id_text() + " au lieu de la clé " +
                           key().key_id_text());
  // Same key id, different key: the signature itself fails.
  auto forged = theirs;
  forged.key_id = key().key_id;
  auto own = *parse_signature(signer_->sign(kPackage));
  EXPECT_FALSE(verify(forged, own, kPackage).ok());
}

TEST_F(MinisignTest, RefusesMalformedFiles) {
  std::string sig = signer_->sign(kPackage);
  // Returns line n, counted from 0, without its newline. The text needs at least n newlines: past
  // the last one, find gives npos and adding 1 wraps start back to 0.
  auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = sig.find('\n', start) + 1;
    return sig.substr(start, sig.find('\n', start) - start);
  };
  const std::string bad_sigs[] = {
      "",
      line(0) + "\n" + line(1) + "\n",                                    // no trusted part
      line(1) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n",  // no comment line
      line(0) + "\n" + line(1) + "\n" + line(3) + "\n" + line(3) + "\n",  // no trusted prefix
      line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n",  // short
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(1) + "\n",
      line(0) + "\n" + "R" + line(1).substr(1, 1) + "==\n" + line(2) + "\n" + line(3) + "\n",
  };
  for (const auto& s : bad_sigs) EXPECT_FALSE(parse_signature(s).ok()) << s;
  // CRLF line ends are read like LF.
  std::string crlf;
  for (int i = 0; i < 4; ++i) crlf += line(i) + "\r\n";
  auto parsed = parse_signature(crlf);
  ASSERT_TRUE(parsed.ok());
  // Verifying as well as parsing shows that no carriage return stays in the trusted comment,
  // because the signature covers its text.
  EXPECT_TRUE(verify(key(), *parsed, kPackage).ok());

  std::string pub = signer_->public_key_file();
  std::string key_line = pub.substr(pub.find('\n') + 1);
  const std::string bad_keys[] = {"", key_line, "untrusted comment: x\n" + key_line.substr(2),
                                  "untrusted comment: x\nRUQ" + key_line.substr(3)};
  for (const auto& k : bad_keys) EXPECT_FALSE(parse_public_key(k).ok()) << k;
  EXPECT_FALSE(parse_public_key_base64("not base64!").ok());
  // This is valid base64, but of the key line alone; the base64 form wraps the whole file, comment
  // line included.
  EXPECT_FALSE(parse_public_key_base64(test::base64_encode(key_line)).ok());
}

TEST(MinisignSettings, ProductionKeyIsAPublicKeyFile) {
  std::string configured = settings::kUpdatePubkey;
  // 152 characters are 38 full base64 groups, so a setting that was cut or gained a stray newline
  // fails on its length.
  EXPECT_EQ(configured.size(), 152u);
  auto k = parse_public_key_base64(configured);
  EXPECT_TRUE(k.ok()) << k.error();
}

}  // namespace
}  // namespace tavrin::minisign
