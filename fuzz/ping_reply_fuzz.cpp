// Any bytes as a server's status response: the reader never reads past its bound, never
// crashes, and whatever text it gives is read into fields or refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "status/ping_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrin::MemorySource in(std::string_view(reinterpret_cast<const char*>(data), size));
  auto text = tavrin::ping::read_status_text(in);
  if (!text) return 0;
  if (text->size() > tavrin::ping::kMaxStatusText) __builtin_trap();
  auto fields = tavrin::ping::read_status_fields(*text);
  if (fields && fields->favicon &&
      fields->favicon->compare(0, tavrin::ping::kFaviconPrefix.size(),
                               tavrin::ping::kFaviconPrefix) != 0)
    __builtin_trap();
  return 0;
}
