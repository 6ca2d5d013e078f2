/*
 * Draws 16 random bytes and writes them as hyphenated UUID text.
 */
#include "support/uuid.h"

#include "support/crypto.h"

namespace tavrin {

std::string uuid_v4() {
  std::string raw = crypto::random_bytes(16);
  // Version and variant bits are fixed: 0xAB becomes 0x4B in byte 6, 0xFF becomes 0xBF in byte 8.
  raw[6] = static_cast<char>((static_cast<unsigned char>(raw[6]) & 0x0F) | 0x40);
  raw[8] = static_cast<char>((static_cast<unsigned char>(raw[8]) & 0x3F) | 0x80);
  const std::string h = crypto::hex(raw);
  return h.substr(0, 8) + '-' + h.substr(8, 4) + '-' + h.substr(12, 4) + '-' + h.substr(16, 4) +
         '-' + h.substr(20);
}

}  // namespace tavrin
