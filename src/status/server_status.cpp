/*
 * Runs one status exchange from typed text to a ServerStatus. server_status parses the address and
 * fixes the deadline, then ping_server resolves the target, connects, sends both packets and
 * decodes the reply. Errors travel up as Result values until server_status turns them into the
 * offline record.
 */
#include "status/server_status.h"

#include <nlohmann/json.hpp>

#include "status/ping_protocol.h"
#include "support/json_reader.h"
#include "support/text.h"

namespace tavrin {

std::string server_status_json(const ServerStatus& s) {
  nlohmann::ordered_json j;
  j["online"] = s.online;
  j["players"] = json::or_null(s.players);
  j["max"] = json::or_null(s.max);
  j["favicon"] = json::or_null(s.favicon);
  return json::dump_compact(j);
}

ServerAddress resolve_target(const ServerAddress& address, const dns::ResolverConfig& dns,
                             net::Deadline deadline) {
  if (address.port != kDefaultMinecraftPort || is_ip_literal(address.host)) return address;
  // The final dot marks the name as fully qualified, so no search domain is appended to it.
  auto records = dns::query_srv("_minecraft._tcp." + address.host + ".", dns, deadline);
  if (!records || records->empty()) return address;
  const dns::SrvRecord* best = &records->front();
  for (const auto& r : *records)
    if (r.priority < best->priority) best = &r;  // the first of equal priorities stays
  // SRV targets may be written with the root dot; it is dropped so that connect_tcp gets a plain
  // host name.
  std::string target = best->target;
  while (!target.empty() && target.back() == '.') target.pop_back();
  return {std::move(target), best->port};
}

Result<ServerStatus, IoError> ping_server(const ServerAddress& address,
                                          const dns::ResolverConfig& dns, net::Deadline deadline) {
  // The target is used only to connect; a failed lookup falls back to the typed address and is not
  // an error here.
  const ServerAddress target = resolve_target(address, dns, deadline);
  auto socket = net::connect_tcp(target.host, target.port, deadline);
  if (!socket) return fail(std::move(socket).error());
  TAVRIN_TRY(socket->send_all(
      ping::frame_packet(ping::handshake_payload(address.host, address.port)), deadline));
  TAVRIN_TRY(socket->send_all(ping::frame_packet(ping::kStatusRequest), deadline));
  net::SocketSource in(*socket, deadline);
  auto text = ping::read_status_text(in);
  if (!text) return fail(std::move(text).error());
  socket->close();  // nothing after the status text is read
  auto fields = ping::read_status_fields(*text);
  if (!fields) return fail(IoError::msg(fields.error()));
  return ServerStatus{true, fields->players, fields->max, std::move(fields->favicon)};
}

ServerStatus server_status(std::string_view text, const StatusOptions& options) {
  const ServerAddress address = parse_server_address(trim_end_ws(trim_start_ws(text)));
  // One absolute point in time shared by the lookup, the connection, the sends and the reads, so a
  // slow step leaves less for the next ones.
  const auto deadline = net::Clock::now() + options.limit;
  auto status = ping_server(address, options.dns, deadline);
  if (!status) return ServerStatus{};
  return std::move(*status);
}

}  // namespace tavrin
