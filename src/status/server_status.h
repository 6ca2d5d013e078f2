// Whether a Minecraft server answers the server-list ping, with its player counts and icon.
// Every failure, and an exchange unfinished at the overall limit, is the offline record.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "status/server_address.h"
#include "support/dns.h"
#include "support/io_error.h"
#include "support/result.h"
#include "support/socket.h"

namespace tavrin {

struct ServerStatus {
  bool online = false;
  std::optional<std::uint64_t> players;
  std::optional<std::uint64_t> max;
  std::optional<std::string> favicon;
  bool operator==(const ServerStatus&) const = default;
};

// {"online":..,"players":..,"max":..,"favicon":..}, compact.
std::string server_status_json(const ServerStatus& status);

struct StatusOptions {
  // Everything, from the SRV query to the last byte read, ends by this limit.
  std::chrono::milliseconds limit{6000};
  dns::ResolverConfig dns;
};

// Where to connect: the lowest-priority record of "_minecraft._tcp.{host}." when the port is
// the default one and the host is a name, else (and on any failure) the address unchanged.
ServerAddress resolve_target(const ServerAddress& address, const dns::ResolverConfig& dns,
                             net::Deadline deadline);

// The exchange itself; its handshake carries `address`, never the SRV target.
Result<ServerStatus, IoError> ping_server(const ServerAddress& address,
                                          const dns::ResolverConfig& dns, net::Deadline deadline);

// The command's body: trims the text, parses it and pings under the limit. Never fails.
ServerStatus server_status(std::string_view text, const StatusOptions& options = {});

}  // namespace tavrin
