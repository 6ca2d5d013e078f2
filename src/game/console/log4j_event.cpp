/*
 * Turns standard output into console entries, one line at a time. feed_stdout_line gathers an
 * event's lines in the caller's PendingEvent and, at the end tag, hands the joined text to
 * parse_log4j_event, which picks out attributes and elements by substring search. A non-blank line
 * outside an event becomes a plain entry at once. Nothing but that pending text lasts between
 * calls, so a stream must keep passing the same one and flush it at its end.
 */
#include "game/console/log4j_event.h"

#include <cstdint>
#include <limits>

#include "support/text.h"

namespace tavrin {
namespace {

constexpr std::string_view kStartTag = "<log4j:Event";
constexpr std::string_view kEndTag = "</log4j:Event>";

// A signed 64-bit decimal: optional sign, at least one digit, nothing else, no overflow.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate as a negative number, whose range is one larger.
  std::int64_t v = 0;
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    // Tests that v * 10 - d stays in range before computing it, since signed overflow is
    // undefined. With v at -922337203685477580, a digit 8 passes and gives exactly min, while a 9
    // makes the bound -922337203685477579 and is refused.
    if (v < (min + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (negative) return v;
  // min has no positive counterpart: "-9223372036854775808" has returned above, the same digits
  // without the sign are refused here.
  if (v == min) return std::nullopt;
  return -v;
}

LogLevel map_level(std::string_view level) {
  if (level == "ERROR" || level == "FATAL") return LogLevel::Error;
  if (level == "WARN") return LogLevel::Warn;
  return LogLevel::Info;
}

}  // namespace

std::string unescape_xml(std::string_view text) {
  // One pass from left to right: a decoded '&' never starts another entity, which is what
  // decoding "&amp;" last gives.
  struct Entity {
    std::string_view name;
    char value;
  };
  static constexpr Entity kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    const std::string_view rest = text.substr(amp);
    // An ampersand that starts none of the entities stays as written, and the scan goes on right
    // after it. "&amp;lt;" gives "&lt;": i jumps past "&amp;", so "lt;" is copied as plain text.
    char decoded = '&';
    for (const auto& e : kEntities) {
      if (rest.substr(0, e.name.size()) == e.name) {
        decoded = e.value;
        i = amp + e.name.size();
        break;
      }
    }
    out += decoded;
  }
  out.append(text.substr(i));
  return out;
}

std::optional<std::string> xml_attribute(std::string_view start_tag, std::string_view name) {
  // The leading space keeps a name from matching the end of a longer one, such as "level" in
  // "sublevel".
  std::string pattern = " ";
  pattern.append(name);
  pattern.append("=\"");
  const auto at = start_tag.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const auto begin = at + pattern.size();
  const auto end = start_tag.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(start_tag.substr(begin, end - begin));
}

std::optional<std::string> xml_element_text(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const auto o = text.find(open);
  if (o == std::string_view::npos) return std::nullopt;
  const auto begin = o + open.size();
  const auto c = text.find(close, begin);
  if (c == std::string_view::npos) return std::nullopt;
  std::string_view content = text.substr(begin, c - begin);

  constexpr std::string_view kCdata = "<![CDATA[";
  constexpr std::string_view kCdataEnd = "]]>";
  std::string out;
  // Each round decodes the text before a CDATA section and copies the section itself untouched:
  // "a&lt;<![CDATA[&lt;]]>b" gives "a<&lt;b". A section without its end mark takes the rest of the
  // content.
  for (;;) {
    const auto cd = content.find(kCdata);
    if (cd == std::string_view::npos) {
      out += unescape_xml(content);
      break;
    }
    out += unescape_xml(content.substr(0, cd));
    content.remove_prefix(cd + kCdata.size());
    const auto ce = content.find(kCdataEnd);
    if (ce == std::string_view::npos) {
      out.append(content);
      break;
    }
    out.append(content.substr(0, ce));
    content.remove_prefix(ce + kCdataEnd.size());
  }
  return out;
}

std::optional<ConsoleEntry> parse_log4j_event(PendingEvent& pending) {
  PendingEvent taken;
  // The swap empties `pending` on every path out, so the stream's next line starts afresh.
  taken.swap(pending);
  if (!taken) return std::nullopt;
  std::string& text = *taken;

  const auto gt = text.find('>');
  if (gt == std::string::npos) return plain_entry(std::move(text));
  const std::string_view start_tag = std::string_view(text).substr(0, gt);
  const auto level = xml_attribute(start_tag, "level");
  // Text that lacks a closed start tag or a level is still shown, whole, as a plain info entry.
  if (!level) return plain_entry(std::move(text));

  ConsoleEntry e;
  e.level = map_level(*level);
  // A timestamp that is no valid number leaves the time absent; the entry is kept.
  if (auto ts = xml_attribute(start_tag, "timestamp")) e.time = parse_i64(*ts);
  if (auto t = xml_attribute(start_tag, "thread")) e.thread = unescape_xml(*t);
  if (auto l = xml_attribute(start_tag, "logger")) e.logger = unescape_xml(*l);
  e.message = xml_element_text(text, "log4j:Message").value_or(std::string());
  if (auto t = xml_element_text(text, "log4j:Throwable")) {
    // Only the end is trimmed, so the indentation inside a stack trace survives.
    t->resize(trim_end_ws(*t).size());
    e.throwable = std::move(*t);
  }
  return e;
}

std::optional<ConsoleEntry> feed_stdout_line(PendingEvent& pending, std::string_view line) {
  if (pending) {
    // While an event is open every line joins it, blank ones included, so the line breaks of a
    // message are preserved.
    pending->push_back('\n');
    pending->append(line);
    if (line.empty()) return std::nullopt;
    // Only the current line is searched for the end tag; text after it stays in the event.
    if (line.find(kEndTag) != std::string_view::npos) return parse_log4j_event(pending);
    return std::nullopt;
  }
  if (trim_start_ws(line).substr(0, kStartTag.size()) == kStartTag) {
    pending = std::string(line);
    // An event written on a single line is complete here and never stays pending.
    if (line.find(kEndTag) != std::string_view::npos) return parse_log4j_event(pending);
    return std::nullopt;
  }
  if (is_blank(line)) return std::nullopt;
  return plain_entry(std::string(line));
}

}  // namespace tavrin
