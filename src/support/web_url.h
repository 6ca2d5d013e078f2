// The web's URL parsing (the WHATWG URL Standard's basic parser), as far as links in
// fetched HTML need it: the scheme, whether an address parses, and relative references
// resolved against an http(s) base. Left out: file URLs and international domain names
// (both are reported as unsupported rather than guessed), and setters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace tavrin::web_url {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised: a domain, an IPv4 address or "[IPv6]"
  std::optional<std::uint16_t> port;  // absent when it is the scheme's default
  bool opaque_path = false;
  std::vector<std::string> path;  // segments; one element holding the opaque path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  // The URL Standard's serialisation (href).
  std::string href() const;
};

enum class UrlError {
  invalid,      // the URL Standard's parser returns failure
  unsupported,  // a file URL or an international domain name, which this parser leaves out
};

// The basic URL parser without state override: input with its leading and trailing C0
// controls and spaces stripped and its tabs and newlines removed, resolved against base
// when it has no scheme of its own. Invalid UTF-8 is read with U+FFFD in its place.
Result<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

// The scheme the parser would find (lower case), or nothing for a relative reference.
std::optional<std::string> scheme_of(std::string_view input);

}  // namespace tavrin::web_url
