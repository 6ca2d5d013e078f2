/*
 * Percent-encodes and decodes text byte by byte, and puts questions about whole URLs to libcurl.
 * The encoders all end in append_encoded, which asks in_set whether a byte must be escaped; the
 * decoders share one loop that is either strict or lenient about a stray '%'. The URL questions go
 * through curl_parse, whose handle frees itself, while strings libcurl hands out are copied and
 * then released with curl_free.
 */
#include "support/url_codec.h"

#include <curl/curl.h>

#include <memory>

#include "support/http.h"
#include "support/text.h"

namespace tavrin::url_codec {
namespace {

// Indexed by one half of a byte, 0 to 15.
constexpr char kHexDigits[] = "0123456789ABCDEF";

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// libcurl's reading of `url`; null when it refuses the text, with the reason in `rc`.
CurlUrl curl_parse(std::string_view url, unsigned flags, CURLUcode* rc = nullptr) {
  http::global_init();
  CurlUrl u(curl_url(), curl_url_cleanup);
  if (!u) {
    // CURLUE_LAST marks a failed allocation, so that url_parse_error can tell it from a refusal of
    // the text.
    if (rc) *rc = CURLUE_LAST;  // no parser to ask
    return u;
  }
  // libcurl wants a NUL-terminated string, which a string_view need not be.
  const std::string text(url);
  const CURLUcode set = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), flags);
  if (rc) *rc = set;
  // A handle that refused the text is dropped, so callers need only test for null.
  if (set != CURLUE_OK) u.reset();
  return u;
}

}  // namespace

// The two keep-lists are settled first because they name the bytes that stay; the sets below name
// the bytes that are escaped, some by adding to the query or path set. '%' is in none of the sets
// after the range check, so an existing "%41" passes through them unchanged, while component and
// form turn its '%' into "%25".
bool in_set(unsigned char b, EncodeSet set) {
  switch (set) {
    case EncodeSet::component:
      return !(is_ascii_alnum(b) || b == '-' || b == '.' || b == '_' || b == '~');
    case EncodeSet::form:
      return !(is_ascii_alnum(b) || b == '*' || b == '-' || b == '.' || b == '_');
    default:
      break;
  }
  if (b < 0x20 || b > 0x7E) return true;  // C0 controls and every non-ASCII byte
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::query:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::special_query:
      return in_set(b, EncodeSet::query) || b == '\'';
    case EncodeSet::path:
      // As node's URL (the oracle of the web URL tests) has it: "^" stays as written.
      return in_set(b, EncodeSet::query) || b == '?' || b == '`' || b == '{' || b == '}';
    case EncodeSet::userinfo:
      return in_set(b, EncodeSet::path) || b == '/' || b == ':' || b == ';' || b == '=' ||
             b == '@' || (b >= '[' && b <= '^') || b == '|';
    case EncodeSet::component:
    case EncodeSet::form:
      break;
  }
  return true;
}

void append_encoded(std::string& out, unsigned char b, EncodeSet set) {
  if (!in_set(b, set)) {
    out += static_cast<char>(b);
    return;
  }
  // The high half goes first: 0xE9 becomes "%E9".
  out += '%';
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0xF];
}

std::string percent_encode(std::string_view s) {
  std::string out;
  // A lower bound only, as each escaped byte grows to three.
  out.reserve(s.size());
  for (unsigned char c : s) append_encoded(out, c, EncodeSet::component);
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto enc = [](std::string& out, std::string_view s) {
    for (unsigned char c : s) {
      // The form set holds the blank too, so without this test it would come out as "%20". A real
      // '+' becomes "%2B" and cannot be mistaken for a blank.
      if (c == ' ')
        out += '+';
      else
        append_encoded(out, c, EncodeSet::form);
    }
  };
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i) out += '&';
    enc(out, pairs[i].first);
    out += '=';
    enc(out, pairs[i].second);
  }
  return out;
}

namespace {

// Decodes into `out`; false at the first '%' without two hex digits when `strict`.
bool decode(std::string_view s, bool plus_as_space, bool strict, std::string& out) {
  // Decoding never lengthens the text, so this is enough.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // Both digits must lie inside the text: for "%4" the two values stay -1 and the '%' counts
      // as stray.
      const int hi = i + 2 < s.size() ? hex_value(s[i + 1]) : -1;
      const int lo = i + 2 < s.size() ? hex_value(s[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits, the loop itself the '%'. The decoded byte is not looked at again,
        // so "%2541" gives "%41" and not "A".
        i += 2;
        continue;
      }
      if (strict) return false;
      out += c;
    } else if (c == '+' && plus_as_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view s, bool plus_as_space) {
  std::string out;
  // Whatever was decoded before the bad '%' is thrown away.
  if (!decode(s, plus_as_space, true, out)) return std::nullopt;
  return out;
}

std::string percent_decode_lenient(std::string_view s, bool plus_as_space) {
  std::string out;
  decode(s, plus_as_space, false, out);
  return out;
}

std::string form_decode(std::string_view text) {
  // UTF-8 is checked after decoding, since one character may be spread over several escapes, as in
  // "%C3%A9".
  return utf8_lossy(percent_decode_lenient(text, true));
}

bool is_http_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view scheme = url.substr(0, colon);
  if (!ascii_iequals(scheme, "http") && !ascii_iequals(scheme, "https")) return false;
  return url.substr(colon + 1).substr(0, 2) == "//";
}

std::optional<std::string> url_parse_error(std::string_view url) {
  CURLUcode rc = CURLUE_OK;
  if (curl_parse(url, 0, &rc)) return std::nullopt;
  if (rc == CURLUE_LAST) return std::string("out of memory");
  return std::string(curl_url_strerror(rc));
}

std::optional<std::string> parse_host(std::string_view url) {
  // The flag lets through schemes libcurl itself cannot transfer; url_parse_error and query_of do
  // without it and so refuse them.
  CurlUrl u = curl_parse(url, CURLU_NON_SUPPORT_SCHEME);
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
    std::string h(host);
    for (char& c : h) c = ascii_lower(c);
    out = std::move(h);
  }
  curl_free(host);
  return out;
}

std::optional<std::string> query_of(std::string_view url) {
  CurlUrl u = curl_parse(url, 0);
  if (!u) return std::nullopt;
  char* query = nullptr;
  const CURLUcode rc = curl_url_get(u.get(), CURLUPART_QUERY, &query, 0);
  // A missing query is an answer, not an error, hence the empty string rather than none.
  if (rc == CURLUE_NO_QUERY) return std::string();
  if (rc != CURLUE_OK) return std::nullopt;
  std::string out(query);
  curl_free(query);
  return out;
}

}  // namespace tavrin::url_codec
