#include "support/crypto.h"

#include <gtest/gtest.h>

namespace tavrin::crypto {
namespace {

TEST(Base64, StandardRoundTripsAndRefusesLooseText) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(base64_decode("+/8="), std::optional<std::string>("\xfb\xff"));
  EXPECT_EQ(base64_decode("Zm9vYg=="), std::optional<std::string>("foob"));
  EXPECT_EQ(base64_decode("aGk="), std::optional<std::string>("hi"));
  EXPECT_EQ(base64_decode(""), std::optional<std::string>(""));

  const char* refused[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zg===",     // padding too long
      "Zh==",      // unused bits set
      "Zm8",       // padding missing
      "Zm9=",      // unused bits set
      "Zm9v\n",    // line feed
      " Zm9v",     // leading space
      "Zm 9v",     // space inside
      "-_8=",      // URL-safe alphabet
      "Zm9v====",  // padding after a full group
      "Z===",      // a lone character
      "aGk",       // padding missing
      "aG k=",     // space inside
      "aGk==",     // padding too long
      "aGk=x",     // text after the padding
  };
  for (const char* text : refused) EXPECT_FALSE(base64_decode(text)) << text;
}

TEST(Base64, UrlSafeWithoutPadding) {
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), std::optional<std::string>("\xfb\xff"));
  EXPECT_FALSE(base64url_decode("-_8="));
  EXPECT_FALSE(base64url_decode("+/8"));
  EXPECT_FALSE(base64url_decode("-_9"));  // unused bits set
}

TEST(Digest, KnownVectors) {
  EXPECT_EQ(sha1_hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha512_hex("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(sha512("").size(), 64u);
  EXPECT_EQ(hex(blake2b512("abc")),  // RFC 7693, appendix A
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

std::string unhex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(Ed25519, Rfc8032VectorVerifiesAndAnyChangeFails) {
  // RFC 8032, section 7.1, test 2 (one-byte message 0x72).
  const std::string key = unhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const std::string sig = unhex(
      "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
      "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(ed25519_valid_public_key(key));
  EXPECT_TRUE(ed25519_verify("\x72", sig, key));
  EXPECT_FALSE(ed25519_verify("\x73", sig, key));
  EXPECT_FALSE(ed25519_verify("\x72", sig.substr(0, 63), key));
  EXPECT_FALSE(ed25519_verify("\x72", sig, key.substr(0, 31)));
  std::string bad = sig;
  bad[10] ^= 1;
  EXPECT_FALSE(ed25519_verify("\x72", bad, key));
  // The identity point is of small order.
  EXPECT_FALSE(ed25519_valid_public_key(std::string("\x01") + std::string(31, '\0')));
}

}  // namespace
}  // namespace tavrin::crypto
