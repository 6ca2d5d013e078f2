/*
 * Parses a URL, alone or against a base, with the web's state machine and writes the parts back as
 * text. parse cleans the input and hands it to Parser, whose run feeds one character at a time,
 * and finally the end marker, to step. The current state either stores the character, collects it
 * in buffer_, or switches state; stepping p_ back first makes the next state read the same
 * character again. The parts are stored already percent-encoded, so href only joins them. The file
 * scheme is refused, both in the input and as the scheme of a base that a relative reference
 * needs.
 */
#include "support/web_url.h"

#include <cstddef>

#include "support/text.h"
#include "support/url_codec.h"
#include "support/web_url_host.h"

namespace tavrin::web_url {
namespace {

// Negative values are turned away before the cast, which would otherwise fold them into the byte
// range.
bool is_alpha(int c) { return c >= 0 && is_ascii_alpha(static_cast<unsigned char>(c)); }

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ftp" || s == "ws" || s == "wss" || s == "file";
}

// Schemes without a default give none, which equals no port, so theirs is always kept.
std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

using url_codec::append_encoded;
using url_codec::EncodeSet;
// Matches "." and its escaped form "%2e" in either case, as an escaped dot still counts as a dot
// in a path.
bool single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && ascii_lower(s[2]) == 'e');
}

bool double_dot(std::string_view s) {
  if (s == "..") return true;
  // Four characters leave room for one plain and one escaped dot: ".%2e" or "%2e.".
  if (s.size() == 4)
    return (s[0] == '.' && single_dot(s.substr(1))) || (s[3] == '.' && single_dot(s.substr(0, 3)));
  return s.size() == 6 && single_dot(s.substr(0, 3)) && single_dot(s.substr(3));
}

bool c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Leading and trailing C0 controls and spaces stripped, tabs and newlines removed.
std::string preprocess(std::string_view input) {
  while (!input.empty() && c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  // Later states work on bytes, so invalid UTF-8 is replaced here, before it can be
  // percent-encoded.
  if (!valid_utf8(out)) out = utf8_lossy(out);
  return out;
}

// Where the parser stands in the text. A state may hand over without consuming its character.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Good for one parse: run moves the result out. The base is held by pointer and must outlive the
// run.
class Parser {
 public:
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  Result<Url, UrlError> run() {
    for (;;) {
      // The end of the input is a step too: it is what flushes the last host, port or path
      // segment.
      if (!step(at(p_))) return fail(error_);
      // Done once a state has handled the end of the input without stepping back.
      if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) return std::move(url_);
      ++p_;
    }
  }

 private:
  // Gives the byte as 0 to 255, so non-ASCII bytes do not turn negative, or kEof outside the text.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(in_.size())
               ? static_cast<unsigned char>(in_[i])
               : kEof;
  }
  bool remaining_starts_with(char c) const { return at(p_ + 1) == c; }
  bool special() const { return is_special_scheme(url_.scheme); }
  // A backslash separates like '/' in special schemes only, so the answer depends on url_.scheme
  // being set already.
  bool slash_like(int c) const { return c == '/' || (special() && c == '\\'); }
  // Keeps the reason for run and returns false, so step can fail in a single statement.
  bool failure(UrlError e = UrlError::invalid) {
    error_ = e;
    return false;
  }

  void shorten_path() {
    if (!url_.path.empty()) url_.path.pop_back();
  }

  bool step(int c) {
    switch (state_) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer_ += ascii_lower(static_cast<char>(c));
          state_ = State::scheme;
        } else {
          state_ = State::no_scheme;
          --p_;
        }
        return true;

      // Letters are collected on trial: only a ':' proves that they were a scheme.
      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          url_.scheme = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme == "file") return failure(UrlError::unsupported);
          // A special scheme equal to the base's may still be relative: "http:c" against an http
          // base resolves like "c".
          if (special() && base_ && base_->scheme == url_.scheme) {
            state_ = State::special_relative_or_authority;
          } else if (special()) {
            state_ = State::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            state_ = State::path_or_authority;
            // Skips the first slash, so path_or_authority looks at the second.
            ++p_;
          } else {
            // No slash after the scheme, as in "mailto:a": the path is one unsplit string, and
            // opaque_path relies on this single element being there.
            url_.opaque_path = true;
            url_.path.assign(1, std::string());
            state_ = State::opaque_path;
          }
        } else {
          buffer_.clear();
          state_ = State::no_scheme;
          // There was no scheme after all. The increment in run brings this to 0, and the whole
          // text is read again as a relative reference.
          p_ = -1;
        }
        return true;

      case State::no_scheme:
        // An opaque path has no segments to resolve against, so such a base accepts nothing but a
        // fragment.
        if (!base_ || (base_->opaque_path && c != '#')) return failure();
        if (base_->opaque_path && c == '#') {
          url_.scheme = base_->scheme;
          url_.path = base_->path;
          url_.opaque_path = true;
          url_.query = base_->query;
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (base_->scheme != "file") {
          state_ = State::relative;
          --p_;
        } else {
          return failure(UrlError::unsupported);
        }
        return true;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with('/')) {
          state_ = State::special_authority_ignore_slashes;
          ++p_;
        } else {
          state_ = State::relative;
          --p_;
        }
        return true;

      case State::path_or_authority:
        if (c == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --p_;
        }
        return true;

      case State::relative:
        // Must come before slash_like, which looks at the scheme.
        url_.scheme = base_->scheme;
        if (slash_like(c)) {
          state_ = State::relative_slash;
        } else {
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          url_.path = base_->path;
          url_.query = base_->query;
          // An empty reference takes the base's path and query but not its fragment; "?x" replaces
          // the query, and "#x" keeps it.
          if (c == '?') {
            url_.query = std::string();
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          } else if (c != kEof) {
            url_.query.reset();
            // The last segment gives way to the new text: "c" against "/a/b" gives "/a/c".
            shorten_path();
            state_ = State::path;
            --p_;
          }
        }
        return true;

      case State::relative_slash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state_ = State::authority;
        } else {
          // One slash replaces the path but keeps the base's host, port and credentials.
          url_.username = base_->username;
          url_.password = base_->password;
          url_.host = base_->host;
          url_.port = base_->port;
          state_ = State::path;
          --p_;
        }
        return true;

      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        return true;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = State::authority;
          --p_;
        }
        return true;

      case State::authority:
        if (c == '@') {
          // An earlier '@' turns out to belong to the credentials: "a@b@h" gives the user name
          // "a%40b" and the host h. The '%' is not in the userinfo set, so it is not escaped
          // again.
          if (at_sign_seen_) buffer_ = "%40" + buffer_;
          at_sign_seen_ = true;
          for (char b : buffer_) {
            // Only the first ':' divides name from password; later ones are escaped into the
            // password.
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password : url_.username,
                           static_cast<unsigned char>(b), EncodeSet::userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '?' || c == '#' || slash_like(c)) {
          // Credentials must be followed by a host.
          if (at_sign_seen_ && buffer_.empty()) return failure();
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::host:
        // Colons inside brackets belong to the address, as in "[::1]:80".
        if (c == ':' && !inside_brackets_) {
          // A port without a host is refused for every scheme.
          if (buffer_.empty()) return failure();
          auto host = host_parse(buffer_, !special());
          if (!host) return failure(host.error());
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::port;
        } else if (c == kEof || c == '?' || c == '#' || slash_like(c)) {
          // The delimiter is left for path_start to read.
          --p_;
          if (special() && buffer_.empty()) return failure();
          auto host = host_parse(buffer_, !special());
          if (!host) return failure(host.error());
          url_.host = std::move(*host);
          buffer_.clear();
          state_ = State::path_start;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::port:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '?' || c == '#' || slash_like(c)) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked at each digit, so a long number stops before it can overflow: 99999
              // already fails, while "0080" is 80.
              if (port > 65535) return failure();
            }
            if (default_port(url_.scheme) == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          state_ = State::path_start;
          --p_;
        } else {
          return failure();
        }
        return true;

      case State::path_start:
        if (special()) {
          state_ = State::path;
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          url_.query = std::string();
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (c != kEof) {
          state_ = State::path;
          if (c != '/') --p_;
        }
        return true;

      case State::path:
        if (c == kEof || slash_like(c) || c == '?' || c == '#') {
          const bool slash = slash_like(c);
          // The buffer is already encoded, but '%' is left alone there, so "%2e" is still
          // recognised.
          if (double_dot(buffer_)) {
            shorten_path();
            // A closing ".." leaves a directory: "/a/b/.." becomes "/a/", whereas "/a/b/../c"
            // becomes "/a/c".
            if (!slash) url_.path.emplace_back();
          } else if (single_dot(buffer_) && !slash) {
            // A closing "." does the same; followed by a slash it simply vanishes.
            url_.path.emplace_back();
          } else if (!single_dot(buffer_)) {
            url_.path.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query = std::string();
            state_ = State::query;
          }
          if (c == '#') {
            url_.fragment = std::string();
            state_ = State::fragment;
          }
        } else {
          append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::path);
        }
        return true;

      case State::opaque_path:
        if (c == '?') {
          url_.query = std::string();
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (c != kEof) {
          append_encoded(url_.path.front(), static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        return true;

      case State::query:
        if (c == '#') {
          url_.fragment = std::string();
          state_ = State::fragment;
        } else if (c != kEof) {
          // Special schemes also escape the apostrophe. The query was set to an empty string on
          // the way into this state, so it can be dereferenced.
          append_encoded(*url_.query, static_cast<unsigned char>(c),
                         special() ? EncodeSet::special_query : EncodeSet::query);
        }
        return true;

      case State::fragment:
        if (c != kEof)
          append_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
        return true;
    }
    return failure();
  }

  std::string in_;
  // Null when there is no base; no_scheme checks this before handing over to relative.
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  // Shared by the scheme, authority, host, port and path states; each must leave it empty for the
  // next.
  std::string buffer_;
  // Signed, because a step back from the first character makes it -1.
  std::ptrdiff_t p_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  UrlError error_ = UrlError::invalid;
};

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

// An empty query or fragment still writes its '?' or '#'; only an absent one writes nothing.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) {
    out += path.empty() ? std::string() : path.front();
  } else {
    // Without a host, a path starting with an empty segment would put "//" after the scheme and
    // read back as an authority. The segments "" and "b" under scheme a are written "a:/.//b".
    if (!host && path.size() > 1 && path.front().empty()) out += "/.";
    for (const auto& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url, UrlError> parse(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

std::optional<std::string> scheme_of(std::string_view input) {
  // The same cleaning as in parse, so both see the same scheme.
  const std::string s = preprocess(input);
  if (s.empty() || !is_alpha(s[0])) return std::nullopt;
  std::string scheme;
  for (char c : s) {
    if (c == ':') return scheme;
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += ascii_lower(c);
  }
  // No ':' was found, so the letters were not a scheme.
  return std::nullopt;
}

}  // namespace tavrin::web_url
