// A server address as a player types it: "host", "host:port", "[v6]:port".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr std::uint16_t kDefaultMinecraftPort = 25565;

struct ServerAddress {
  std::string host;
  std::uint16_t port = kDefaultMinecraftPort;
  bool operator==(const ServerAddress&) const = default;
};

// Never fails: a missing or unreadable port is the default one. An address with several ':'
// and no brackets (a bare IPv6 address) is all host.
ServerAddress parse_server_address(std::string_view text);

// Decimal 0 to 65535 with an optional single leading '+'; the default port otherwise.
std::uint16_t parse_port(std::string_view text);

// A dotted-decimal IPv4 or textual IPv6 address (no brackets).
bool is_ip_literal(const std::string& host);

}  // namespace tavrin
