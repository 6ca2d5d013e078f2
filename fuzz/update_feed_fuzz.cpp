// The update feed latest.json, against the running version.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/semver.h"
#include "update/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tavrin::SemVer current = *tavrin::SemVer::parse("0.3.0");
  auto feed = tavrin::update::parse_feed(
      std::string_view(reinterpret_cast<const char*>(data), size), current);
  // Only a strictly newer version is offered.
  if (feed && *feed) {
    auto offered = tavrin::SemVer::parse((*feed)->version);
    if (!offered || !(*offered > current)) __builtin_trap();
  }
  return 0;
}
