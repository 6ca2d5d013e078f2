// The page's files, held brotli-compressed in the executable, and how a request finds one.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrin {

struct EmbeddedFile {
  const char* path;           // "/index.html", "/assets/…"
  const unsigned char* data;  // brotli stream
  std::size_t size;
  std::size_t original_size;
};

// What the build generates from the page's build output.
struct EmbeddedAssets {
  std::span<const EmbeddedFile> files;
  // Content-security source expression of each script ("'sha256-…'").
  std::span<const char* const> script_hashes;
  // The default window icon: 32 by 32 RGBA, rows top to bottom (may be empty).
  std::span<const unsigned char> icon_rgba;
};

class AssetTable {
 public:
  explicit AssetTable(const EmbeddedAssets& assets);
  // Exact path, then with ".html", then with "/index.html", then the page itself. Null only
  // when the set has no index.html.
  const EmbeddedFile* lookup(std::string_view path) const;
  std::size_t size() const { return by_path_.size(); }
  const EmbeddedAssets& assets() const { return assets_; }

 private:
  const EmbeddedFile* exact(std::string_view path) const;
  EmbeddedAssets assets_;
  std::unordered_map<std::string_view, const EmbeddedFile*> by_path_;
};

// The uncompressed bytes; nullopt when the stored stream is damaged.
std::optional<std::string> decompress(const EmbeddedFile& file);

// MIME type from the file extension.
std::string_view content_type_for(std::string_view path);

}  // namespace tavrin
