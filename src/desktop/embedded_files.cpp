/*
 * Maps request paths to the files compiled into the executable, unpacks them and names their MIME
 * type. AssetTable resolves a path to an EmbeddedFile, whose bytes go through decompress(), while
 * content_type_for() works from a path's extension alone. The table is filled once in the
 * constructor and only read afterwards.
 */
#include "desktop/embedded_files.h"

#include <brotli/decode.h>

namespace tavrin {

AssetTable::AssetTable(const EmbeddedAssets& assets) : assets_(assets) {
  // Keys and values point into the generated assets and are not copies, so those arrays must
  // outlive the table. Should a path occur twice, emplace keeps the first.
  for (const auto& f : assets_.files) by_path_.emplace(f.path, &f);
}

const EmbeddedFile* AssetTable::exact(std::string_view path) const {
  auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : it->second;
}

const EmbeddedFile* AssetTable::lookup(std::string_view path) const {
  if (auto f = exact(path)) return f;
  std::string p(path);
  if (auto f = exact(p + ".html")) return f;
  if (auto f = exact(p + "/index.html")) return f;
  return exact("/index.html");
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  std::size_t out_size = out.size();
  auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
  // out_size goes in as the buffer's capacity and comes back as the bytes written; a stream
  // shorter than original_size is rejected too.
  if (BrotliDecoderDecompress(file.size, file.data, &out_size, dst) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != file.original_size)
    return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // The dot must follow the last slash: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string_view ext = path.substr(dot + 1);
  struct Type {
    std::string_view ext, mime;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"webp", "image/webp"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"map", "application/json"},
  };
  for (const auto& t : kTypes)
    if (t.ext == ext) return t.mime;
  return "application/octet-stream";
}

}  // namespace tavrin
