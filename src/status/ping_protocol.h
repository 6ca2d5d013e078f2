// The Minecraft server-list ping on the wire: VarInt-framed packets, the handshake and status
// request the launcher sends, and the status response it reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/byte_source.h"
#include "support/io_error.h"
#include "support/result.h"

namespace tavrin::ping {

// The longest status text accepted; exactly this many bytes is still read.
inline constexpr std::uint32_t kMaxStatusText = 1024 * 1024;
inline constexpr std::string_view kFaviconPrefix = "data:image/png;base64,";

// A signed 32-bit value as its two's-complement bits, 7 at a time, low group first.
std::string encode_varint(std::int32_t value);
// One packet: the VarInt of the payload's length, then the payload.
std::string frame_packet(std::string_view payload);
// Handshake (protocol -1, next state status) carrying the address as the player gave it.
std::string handshake_payload(std::string_view host, std::uint16_t port);
inline constexpr std::string_view kStatusRequest{"\x00", 1};

// One byte at a time; a fifth byte that still continues is "VarInt trop long".
Result<std::int32_t, IoError> read_varint(ByteSource& in);
// The response packet up to and including its status text (length, identifier, text length,
// text); nothing after the text is read. A text length above kMaxStatusText or negative is
// "réponse de statut trop longue", refused before any allocation.
Result<std::string, IoError> read_status_text(ByteSource& in);

struct StatusFields {
  std::optional<std::uint64_t> players;
  std::optional<std::uint64_t> max;
  std::optional<std::string> favicon;
};
// The fields of the status text, which must be one UTF-8 JSON document: players.online and
// players.max when non-negative integers, favicon when a PNG data URL. Anything else is null.
Result<StatusFields, std::string> read_status_fields(std::string_view text);

}  // namespace tavrin::ping
