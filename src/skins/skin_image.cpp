/*
 * Judges a skin by its first bytes, without decoding the picture, and derives and recognises the
 * id made from its content.
 */
#include "skins/skin_image.h"

#include <cstdint>

#include "support/crypto.h"

namespace tavrin {
namespace {

// Most significant byte first: 00 00 00 40 gives 64. The caller must ensure that at + 4 bytes
// exist.
std::uint32_t be32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

SkinResult<void> check_skin_image(std::string_view bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // Width occupies bytes 16 to 19 and height 20 to 23, so this minimum of 24 keeps both reads
  // below in bounds.
  if (bytes.size() < 24 || bytes.size() > kMaxSkinBytes) return fail(SkinError::invalid_skin());
  if (bytes.substr(0, 8) != kSignature) return fail(SkinError::invalid_skin());
  if (be32(bytes, 16) != 64) return fail(SkinError::invalid_skin());
  const std::uint32_t height = be32(bytes, 20);
  if (height != 32 && height != 64) return fail(SkinError::invalid_skin());
  return {};
}

std::string skin_id(std::string_view bytes) {
  return crypto::hex(std::string_view(crypto::sha1(bytes)).substr(0, 8));
}

bool is_skin_id(std::string_view id) {
  if (id.size() != 16) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace tavrin
