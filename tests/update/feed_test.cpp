/*
 * Checks how a JSON update feed becomes either an offered update, nothing, or an exact French
 * error text, and how a version is read out of a signature's trusted comment. The fixture signs
 * one small payload for the whole suite, and feed() places that signature in documents handed to
 * parse_feed with 0.3.0 as the running version. The signed_version test stands apart and needs no
 * key.
 */
#include "update/feed.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixtures/minisign_signer.h"

namespace tavrin::update {
namespace {

class FeedTest : public ::testing::Test {
 protected:
  // Runs once before the tests of the suite: feed() and several hand-written bodies embed
  // signature_, so it has to be filled first.
  static void SetUpTestSuite() {
    signer_ = new test::MinisignSigner();
    signature_ = test::base64_encode(signer_->sign("package"));
  }
  static void TearDownTestSuite() { delete signer_; }

  // `platform` names the key of the valid entry: passing "linux-aarch64" yields a feed without a
  // linux-x86_64 package. The Windows entry carries "?", which is not base64, so parsing succeeds
  // only if entries for other platforms are left undecoded.
  static std::string feed(const std::string& version, const char* platform = "linux-x86_64") {
    nlohmann::json f = {
        {"version", version},
        {"notes", "Corrections"},
        {"pub_date", "2026-12-20T10:00:00Z"},
        {"platforms",
         {{"windows-x86_64", {{"url", "https://x/setup.exe"}, {"signature", "?"}}},
          {platform, {{"url", "https://x/Tavrin.AppImage"}, {"signature", signature_}}}}}};
    return f.dump();
  }
  static SemVer current() { return *SemVer::parse("0.3.0"); }

  static test::MinisignSigner* signer_;
  static std::string signature_;
};
test::MinisignSigner* FeedTest::signer_ = nullptr;
std::string FeedTest::signature_;

TEST_F(FeedTest, OffersOnlyNewerVersions) {
  // Order follows semantic versioning: 0.4.0-beta.1 beats 0.3.0 because its numbers are higher,
  // 0.3.0-rc.1 comes before 0.3.0, and the build suffix in 0.3.0+rebuild does not count.
  struct Case {
    const char* version;
    bool update;
  } cases[] = {{"0.3.1", true},          {"0.4.0-beta.1", true}, {"1.0.0", true}, {"0.3.0", false},
               {"0.3.0+rebuild", false}, {"0.3.0-rc.1", false},  {"0.2.9", false}};
  for (const auto& c : cases) {
    auto r = parse_feed(feed(c.version), current());
    ASSERT_TRUE(r.ok()) << c.version << ": " << r.error();
    // The outer result says whether the feed was readable, the inner optional whether it offers an
    // update. Asserting here keeps `**r` below from reading an empty optional.
    ASSERT_EQ(r->has_value(), c.update) << c.version;
    if (c.update) {
      const Update& u = **r;
      EXPECT_EQ(u.version, c.version);
      EXPECT_EQ(u.url, "https://x/Tavrin.AppImage");
      EXPECT_EQ(u.notes, std::optional<std::string>("Corrections"));
      EXPECT_EQ(u.pub_date, std::optional<std::string>("2026-12-20T10:00:00Z"));
      EXPECT_TRUE(u.signature.prehashed);
    }
  }
}

TEST_F(FeedTest, NotesAndDateMayBeLeftOut) {
  // Covers both forms of absence: `notes` is null and `pub_date` is not there at all. The line
  // break inside the raw string falls between JSON tokens, where it is plain whitespace.
  auto r = parse_feed(R"({"version":"0.4.0","notes":null,"platforms":{"linux-x86_64":{"url":
      "https://127.0.0.1:1/p","signature":")" +
                          signature_ + R"("}}})",
                      current());
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_FALSE((*r)->notes);
  EXPECT_FALSE((*r)->pub_date);
}

TEST_F(FeedTest, ReportsWhatIsWrong) {
  // Texts are compared whole, positions included: {"platforms":{}} is 16 characters long, hence
  // column 16. The bad addresses come with a valid signature so that only the address can fail.
  // "%%" stops at base64, while "aGk=" passes that step and fails on the minisign format.
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"", "flux de mises à jour illisible : EOF while parsing a value at line 1 column 0"},
      {R"({"platforms":{}})",
       "flux de mises à jour illisible : missing field `version` at line 1 column 16"},
      {R"({"version":"0.4","platforms":{}})", "version « 0.4 » du flux de mises à jour invalide"},
      {feed("0.4.0", "linux-aarch64"),
       "le flux de mises à jour ne propose aucun paquet pour linux-x86_64"},
      {R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"file:///etc/passwd","signature":")" +
           signature_ + R"("}}})",
       "adresse de paquet invalide (https exigé) : file:///etc/passwd"},
      {R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"http://x/p","signature":")" +
           signature_ + R"("}}})",
       "adresse de paquet invalide (https exigé) : http://x/p"},
      {R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"https://x/p","signature":"%%"}}})",
       "signature du paquet mal formée (base64 invalide)"},
      {R"({"version":"0.4.0","platforms":{"linux-x86_64":{"url":"https://x/p","signature":"aGk="}}})",
       "signature minisign mal formée"},
  };
  for (const auto& c : cases) {
    auto r = parse_feed(c.body, current());
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body;
  }
  // Without a newer version the missing package does not matter.
  auto r = parse_feed(feed("0.3.0", "linux-aarch64"), current());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
}

TEST(SignedVersion, IsTheVersionFieldOfTheTrustedComment) {
  // A field starts the comment or follows a space or tab, and its name is case-sensitive. An empty
  // value gives nothing, and so does a repeated field, even when both values agree.
  struct Case {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"version:0.4.0", "0.4.0"},
      {"timestamp:1700000000\tversion:0.4.0\tfile:Tavrin.AppImage", "0.4.0"},
      {"Tavrin Launcher version:1.0.0-beta.2", "1.0.0-beta.2"},
      {"timestamp:1700000000\tfile:Tavrin.AppImage\thashed", std::nullopt},
      {"", std::nullopt},
      {"version:", std::nullopt},
      {"version:0.4.0 version:0.4.0", std::nullopt},
      {"myversion:0.4.0", std::nullopt},
      {"Version:0.4.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
}

}  // namespace
}  // namespace tavrin::update
