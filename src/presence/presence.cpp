/*
 * Keeps the wanted activity and the Discord connection in step. The setters take the lock, update
 * the stored state or the enabled flag, and let push_activity connect if needed and send the
 * activity. The stored state outlives both a lost connection and a switch to disabled, so it can
 * be sent again later. Failures end silently, leaving no client, and the next push starts over
 * from the socket search.
 */
#include "presence/presence.h"

#include <unistd.h>

#include "build_settings.h"
#include "support/uuid.h"

namespace tavrin {

namespace {

net::Deadline after(std::chrono::milliseconds timeout) { return net::Clock::now() + timeout; }

// The header with one write and the payload with a second one.
bool send_message(net::Socket& socket, discord::Opcode opcode, std::string_view payload,
                  std::chrono::milliseconds timeout) {
  // One deadline covers both writes, so a slow header leaves less time for the payload.
  const auto deadline = after(timeout);
  const auto header = discord::encode_header(opcode, static_cast<std::uint32_t>(payload.size()));
  return socket.send_all(header, deadline).ok() && socket.send_all(payload, deadline).ok();
}

}  // namespace

PresenceConfig PresenceConfig::production() {
  PresenceConfig c;
  c.application_id = settings::kDiscordAppId;
  c.invite_url = settings::kDiscordInvite;
  c.site_url = settings::kSiteUrl;
  c.server_host = settings::kServerHost;
  c.env = process_env();
  return c;
}

// Builds the activity from scratch each time; a field left unset here, such as "state" when
// playing elsewhere than on the network, is absent from the JSON.
nlohmann::json activity_json(const PresenceState& state, const PresenceConfig& config) {
  nlohmann::json a;
  a["assets"] = {{"large_image", "logo"}, {"large_text", "Tavrin Games"}};
  a["buttons"] = nlohmann::json::array({
      {{"label", "Rejoindre le Discord"}, {"url", config.invite_url}},
      {{"label", "Site"}, {"url", config.site_url}},
  });
  if (std::holds_alternative<PresenceInLauncher>(state)) {
    a["details"] = "Dans le launcher";
    a["state"] = "Prépare sa partie";
  } else {
    const auto& playing = std::get<PresencePlaying>(state);
    if (playing.network) {
      a["details"] = "Joue à Tavrin Games";
      a["state"] = "Sur " + config.server_host;
    } else {
      a["details"] = "Joue à Minecraft";
    }
    // `start` is the fixed start time and not an elapsed one, so sending the activity again after
    // a reconnection does not restart the count.
    a["timestamps"] = {{"start", playing.start}};
  }
  return a;
}

Presence::Presence() : Presence(PresenceConfig::production()) {}

Presence::Presence(PresenceConfig config) : config_(std::move(config)) {
  // A configuration built by hand may leave the lookup empty; connect() needs one to search for
  // the socket.
  if (!config_.env) config_.env = process_env();
}

// Connecting, sending the handshake and reading the reply each get a fresh deadline, so with the
// default 2000 ms the three stages together can take about six seconds. A Client is returned only
// once the reply has been read and accepted; on an earlier return the local socket goes out of
// scope.
std::optional<Presence::Client> Presence::connect() const {
  auto path = discord::find_ipc_socket(config_.env);
  if (!path) return std::nullopt;
  // A failure from here on does not send the search on to the next candidate.
  auto socket = net::connect_unix(*path, after(config_.io_timeout));
  if (!socket) return std::nullopt;
  if (!send_message(*socket, discord::kHandshake,
                    discord::handshake_payload(config_.application_id), config_.io_timeout))
    return std::nullopt;
  net::SocketSource reply(*socket, after(config_.io_timeout));
  auto frame = discord::read_frame(reply);
  if (!frame || !discord::is_json_payload(frame->payload)) return std::nullopt;
  return Client{config_.application_id, std::move(*socket)};
}

void Presence::push_activity() {
  if (!state_) return;
  // The second attempt serves a connection that has gone stale: the failed send drops the client,
  // and the next pass connects anew. A failed connect() returns at once and is not retried.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!client_) {
      client_ = connect();
      if (!client_) return;
    }
    // Rebuilt on each attempt, so a retry carries a new nonce.
    const auto payload = discord::set_activity_payload(activity_json(*state_, config_),
                                                       static_cast<long>(::getpid()), uuid_v4());
    // Discord's answer to the command is never read.
    if (send_message(client_->socket, discord::kFrame, payload, config_.io_timeout)) return;
    // Most likely Discord restarted: search and connect again, once.
    client_.reset();
  }
}

void set_presence_enabled(Presence& presence, bool enabled) {
  std::lock_guard lock(presence.mu_);
  presence.enabled_ = enabled;
  if (enabled) {
    presence.push_activity();
    return;
  }
  // state_ is kept, so enabling again shows the latest stored state, including one set while
  // presence was off.
  if (!presence.client_) return;
  auto client = std::move(*presence.client_);
  // The member is emptied before the farewell messages, so the connection counts as gone whatever
  // becomes of them. The activity is cleared first, then the close frame goes out, then the socket
  // is shut down.
  presence.client_.reset();
  const auto timeout = presence.config_.io_timeout;
  (void)send_message(
      client.socket, discord::kFrame,
      discord::set_activity_payload(nullptr, static_cast<long>(::getpid()), uuid_v4()), timeout);
  (void)send_message(client.socket, discord::kClose, discord::kClosePayload, timeout);
  client.socket.shutdown_both();
  client.socket.close();
}

void set_presence_state(Presence& presence, PresenceState state) {
  std::lock_guard lock(presence.mu_);
  presence.state_ = std::move(state);
  // While disabled the state is only stored; no connection is made for it.
  if (presence.enabled_) presence.push_activity();
}

void presence_start_task(Presence& presence, bool discord_presence) {
  // At start-up presence is still off, so this only records the state.
  set_presence_state(presence, PresenceInLauncher{});
  set_presence_enabled(presence, discord_presence);
}

}  // namespace tavrin
