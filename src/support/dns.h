// SRV lookups through c-ares, bounded by a deadline. A resolver is built for each query from
// the system's configuration (or the name servers a caller names) and gone when it returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"
#include "support/socket.h"

namespace tavrin::dns {

struct ResolverConfig {
  // Read for the name servers and options; a file that cannot be read fails the lookup.
  std::filesystem::path resolv_conf = "/etc/resolv.conf";
  // "127.0.0.1:5353,..." to use instead of the file's name servers.
  std::optional<std::string> servers;
};

struct SrvRecord {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  std::string target;  // as c-ares gives it: no trailing dot, empty for the root
};

// The SRV records of the answer to `name` in answer order (records of other types skipped).
// An error text for any failure: unreadable configuration, a bad name, no answer, the deadline.
Result<std::vector<SrvRecord>, std::string> query_srv(const std::string& name,
                                                      const ResolverConfig& config,
                                                      net::Deadline deadline);

}  // namespace tavrin::dns
