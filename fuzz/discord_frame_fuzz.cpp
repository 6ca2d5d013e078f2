// Any bytes as what the Discord socket sends: frames are read one after another until the
// bytes run out or a frame is refused; no frame is larger than the bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "presence/discord_ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrin::MemorySource in(std::string_view(reinterpret_cast<const char*>(data), size));
  for (;;) {
    auto frame = tavrin::discord::read_frame(in);
    if (!frame) break;
    if (frame->payload.size() > tavrin::discord::kMaxPayload) __builtin_trap();
    (void)tavrin::discord::is_json_payload(frame->payload);
  }
  return 0;
}
