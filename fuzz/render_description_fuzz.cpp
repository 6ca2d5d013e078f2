// Any bytes, as Markdown or (first byte odd) as raw HTML for the cleaning alone: the output
// parses again to allowed tags and attributes only, is valid UTF-8, and cleaning it again
// gives the same bytes (or, out of time, the notice). Markdown is not run a second time: its
// rules would read the cleaned text anew (a literal "*x*" becomes emphasis), so only the HTML
// stage has a fixed point.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "game/mods/description_html.h"
#include "game/mods/render_description.h"
#include "support/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool html = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string out =
      html ? tavrin::sanitize_description_html(input) : tavrin::render_description(input);
  if (auto violation = tavrin::description_html_violation(out)) {
    std::fprintf(stderr, "violation: %s\n", violation->c_str());
    __builtin_trap();
  }
  if (!tavrin::valid_utf8(out)) __builtin_trap();
  // The cleaning is bounded in time as well, so a second run may give up where the first did
  // not: the notice it then gives is no fault of the first output.
  const std::string again = tavrin::sanitize_description_html(out);
  if (again != out && again != tavrin::kDescriptionTooHeavy) {
    std::fprintf(stderr, "not a fixed point:\n%s\n", out.c_str());
    __builtin_trap();
  }
  return 0;
}
