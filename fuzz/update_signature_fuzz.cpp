// Any bytes as the signature text of an update package, as the feed carries it: reading it never
// crashes, and the version read from its trusted comment is one of the comment's own fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/minisign.h"
#include "update/feed.h"

namespace {

void check_version(std::string_view comment) {
  const auto version = tavrin::update::signed_version(comment);
  if (!version) return;
  if (version->empty() || version->find_first_of(" \t") != std::string::npos) __builtin_trap();
  if (comment.find("version:" + *version) == std::string_view::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_version(text);
  auto signature = tavrin::minisign::parse_signature(text);
  if (signature) check_version(signature->trusted_comment);
  return 0;
}
