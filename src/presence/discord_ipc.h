// The local Discord client's IPC: where its socket is, how messages are framed, and the
// payloads the launcher sends. Every message in both directions is an 8-byte header (opcode,
// payload length, both unsigned 32-bit little-endian) followed by compact UTF-8 JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/byte_source.h"
#include "support/env.h"
#include "support/io_error.h"
#include "support/result.h"

namespace tavrin::discord {

enum Opcode : std::uint32_t { kHandshake = 0, kFrame = 1, kClose = 2 };

inline constexpr std::size_t kHeaderBytes = 8;
// Discord's handshake reply is well under a kilobyte; a longer announced payload is refused
// before anything is allocated for it.
inline constexpr std::uint32_t kMaxPayload = 64 * 1024;

struct Frame {
  std::uint32_t opcode = 0;
  std::string payload;
};

std::string encode_header(std::uint32_t opcode, std::uint32_t length);

// One frame: the header, then the payload it announces (at most kMaxPayload bytes).
Result<Frame, IoError> read_frame(ByteSource& in);

// A handshake reply is accepted whatever its opcode and content, as long as its payload is
// valid UTF-8 and one valid JSON document.
bool is_json_payload(std::string_view payload);

// The first Discord socket found under XDG_RUNTIME_DIR, TMPDIR, TMP and TEMP (in that order,
// each when set to UTF-8 and naming a directory), trying discord-ipc-0 to -9 and, for each
// number, the plain, Flatpak and Snap sub-directories; nothing when none exists.
std::optional<std::string> find_ipc_socket(const EnvLookup& env);

// Payloads, with every object's keys in alphabetical order.
std::string handshake_payload(const std::string& application_id);
// `activity` null clears what Discord shows.
std::string set_activity_payload(const nlohmann::json& activity, long pid,
                                 const std::string& nonce);
inline constexpr std::string_view kClosePayload = "{}";

}  // namespace tavrin::discord
