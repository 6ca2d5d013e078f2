// Texts the page bridge hands to the page.
#pragma once

#include <string>
#include <string_view>

#include "app/app.h"

namespace tavrin {

// The window's size as it changes; the page gets it only while it listens.
inline constexpr char kResizedEvent[] = "tavrin://resized";

// `s` as a JSON string; invalid UTF-8 is replaced, never thrown on.
std::string json_string(std::string_view s);
// A rejection whose reason is `text`.
CommandReply reject_text(std::string_view text);

}  // namespace tavrin
