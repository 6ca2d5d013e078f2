// The per-process secret that every page call must carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavrin {

// ZeroMQ Base-85: each 4-byte group, big-endian, as 5 characters. The length must be a
// multiple of 4 (else nullopt).
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// 16 bytes from the OS random source, Z85-encoded (20 characters). Nullopt when the random
// source fails. The key is held in memory only: never log or store it.
std::optional<std::string> draw_invoke_key();

// Compares without an early exit, so the time taken says nothing about the key.
bool keys_equal(const std::string& a, const std::string& b);

}  // namespace tavrin
