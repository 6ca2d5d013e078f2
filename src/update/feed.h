// The update feed `latest.json`: the newest launcher version and its package per platform.
//
//   {"version": "0.4.0", "notes": "...", "pub_date": "2026-12-20T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 .minisig>"}}}
//
// `notes` and `pub_date` may be absent or null; other platforms are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/minisign.h"
#include "support/result.h"
#include "support/semver.h"

namespace tavrin::update {

// The feed's key for the platform this launcher runs on.
inline constexpr std::string_view kPlatform = "linux-x86_64";

// One available update, as kept until it is installed.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;                // the package
  minisign::Signature signature;  // of the whole package
};

// The version a package's signature is made for: the field "version:<version>" of its trusted
// comment, fields being separated by tabs or blanks, as in
//   minisign -S -s <key> -m <package> -t "version:0.4.0"
// None when the comment holds no such field, or more than one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// The update the feed offers over `current`, or none when its version is not newer.
// The error text says what is wrong with the feed.
Result<std::optional<Update>, std::string> parse_feed(std::string_view body, const SemVer& current,
                                                      std::string_view platform = kPlatform);

}  // namespace tavrin::update
