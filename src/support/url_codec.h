// Percent encoding and decoding, form bodies, and the questions asked of libcurl's URL parser:
// every "%XX" the launcher writes or reads goes through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::url_codec {

// The value of an ASCII hex digit; -1 for any other value (an end-of-input marker included).
constexpr int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes written as %XX. The first six are the web URL parser's, each a superset of the one
// before it; `component` keeps only A-Z a-z 0-9 - . _ ~, `form` only A-Z a-z 0-9 * - . _.
enum class EncodeSet {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form
};
bool in_set(unsigned char b, EncodeSet set);
// Appends `b` as it is, or as "%XX" in upper-case hex when the set holds it.
void append_encoded(std::string& out, unsigned char b, EncodeSet set);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX.
std::string percent_encode(std::string_view s);
// application/x-www-form-urlencoded, pairs in the given order.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Decodes %XX (and '+' as space when `plus_as_space`); none when a '%' is not followed by two
// hex digits.
std::optional<std::string> percent_decode(std::string_view s, bool plus_as_space = false);
// The same, but a '%' not followed by two hex digits stays as written.
std::string percent_decode_lenient(std::string_view s, bool plus_as_space = false);
// Form decoding of one key or value: '+' is a blank, "%XX" a byte, a stray '%' is kept, and
// invalid UTF-8 in the result is replaced.
std::string form_decode(std::string_view text);

// Scheme is http or https (case-insensitive), followed by "//".
bool is_http_url(std::string_view url);
// Why libcurl's URL parser refuses `url` as an absolute URL; none when it accepts it.
std::optional<std::string> url_parse_error(std::string_view url);
// The host of an absolute URL of any scheme, as libcurl will use it, in lower case; none when
// the text is no absolute URL or has no host.
std::optional<std::string> parse_host(std::string_view url);
// The query of an absolute URL as libcurl reads it (without '?' and fragment): none when the
// text is no valid URL, empty when it has no query.
std::optional<std::string> query_of(std::string_view url);

}  // namespace tavrin::url_codec
