// Any bytes: the strict reader never crashes and its skip agrees with its tree reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  tavrin::json::Reader tree(doc);
  const bool tree_ok = tree.value().ok() && tree.finish().ok();
  tavrin::json::Reader skipper(doc);
  const bool skip_ok = skipper.skip().ok() && skipper.finish().ok();
  // The tree reader stops at 127 levels where skip has no limit, so only one direction holds.
  if (tree_ok && !skip_ok) __builtin_trap();
  return 0;
}
