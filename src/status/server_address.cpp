/*
 * Splits typed text into a host and a port, and tells numeric addresses from names. No host is
 * validated or looked up here, so an empty or odd host comes back as typed.
 */
#include "status/server_address.h"

#include <arpa/inet.h>

#include <algorithm>

namespace tavrin {

std::uint16_t parse_port(std::string_view text) {
  if (text.empty()) return kDefaultMinecraftPort;
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultMinecraftPort;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultMinecraftPort;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so value stays below 655360 and cannot overflow however long the
    // text is.
    if (value > 65535) return kDefaultMinecraftPort;
  }
  return static_cast<std::uint16_t>(value);
}

ServerAddress parse_server_address(std::string_view s) {
  if (!s.empty() && s.front() == '[') {
    std::string_view rest = s.substr(1);
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return {std::string(rest), kDefaultMinecraftPort};
    std::string_view after = rest.substr(close + 1);
    // Text after ']' that does not start with ':' is ignored: "[::1]x" is host ::1 on the default
    // port.
    const std::uint16_t port = !after.empty() && after.front() == ':' ? parse_port(after.substr(1))
                                                                      : kDefaultMinecraftPort;
    return {std::string(rest.substr(0, close)), port};
  }
  if (std::count(s.begin(), s.end(), ':') == 1) {
    const auto colon = s.find(':');
    return {std::string(s.substr(0, colon)), parse_port(s.substr(colon + 1))};
  }
  return {std::string(s), kDefaultMinecraftPort};
}

bool is_ip_literal(const std::string& host) {
  if (host.find('\0') != std::string::npos) return false;
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace tavrin
