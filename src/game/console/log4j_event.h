// Turns the game's standard output (log4j XML events and plain lines) into console entries.
//
// Not an XML parser: it recognises, by substring search, the fixed shape the game writes:
// a start tag "<log4j:Event" with logger, timestamp, level and thread attributes, a
// log4j:Message element (usually one CDATA section), an optional log4j:Throwable element
// and the end tag "</log4j:Event>", spread over several lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "game/console/console.h"

namespace tavrin {

// The lines of an event that has started and not yet ended, joined with "\n".
// One per input stream, owned by the caller; absent at the start.
using PendingEvent = std::optional<std::string>;

// Frames one line (without its terminator): an entry when it completes an event or is a
// plain non-blank line, otherwise nothing. Entries carry id 0.
std::optional<ConsoleEntry> feed_stdout_line(PendingEvent& pending, std::string_view line);

// Takes the pending text out and turns it into an entry; nothing when none was pending.
// Callers use it to flush an unfinished event at the end of their input.
std::optional<ConsoleEntry> parse_log4j_event(PendingEvent& pending);

// The raw value of attribute `name` in a start tag.
std::optional<std::string> xml_attribute(std::string_view start_tag, std::string_view name);
// The decoded text of the first element `name` (CDATA sections kept as written).
std::optional<std::string> xml_element_text(std::string_view text, std::string_view name);
// The five predefined entities, "&amp;" last; nothing else is decoded.
std::string unescape_xml(std::string_view text);

}  // namespace tavrin
