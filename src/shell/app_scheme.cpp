#include "shell/app_scheme.h"

#include <algorithm>
#include <optional>

#include "support/glib_owned.h"

namespace tavrin {

namespace {

using ErrorPtr = glib::Owned<GError, g_error_free>;

std::string app_prefix() { return std::string(kAppOrigin) + "/"; }

// The embedded files are handed to WebKit through a memory stream that gives out at most
// kSchemeChunk bytes per read. WebKit sends every read to the web process as one message, and a
// message over 4 KiB goes through a shared-memory segment of its own: in 8 KiB reads, the
// 1 MB script took about 50 ms longer to arrive than in reads that stay under that size.
constexpr gsize kSchemeChunk = 3584;

struct ChunkedStream {
  GMemoryInputStream parent;
};
struct ChunkedStreamClass {
  GMemoryInputStreamClass parent_class;
};
G_DEFINE_TYPE(ChunkedStream, chunked_stream, G_TYPE_MEMORY_INPUT_STREAM)

gssize chunked_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                    GError** error) {
  return G_INPUT_STREAM_CLASS(chunked_stream_parent_class)
      ->read_fn(stream, buffer, std::min(count, kSchemeChunk), cancellable, error);
}

void chunked_stream_class_init(ChunkedStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = chunked_read;
}

void chunked_stream_init(ChunkedStream*) {}

GInputStream* chunked_stream_new(GBytes* bytes) {
  GInputStream* stream = G_INPUT_STREAM(g_object_new(chunked_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
  return stream;
}

}  // namespace

bool is_app_uri(const char* uri) {
  return uri && std::string_view(uri).substr(0, app_prefix().size()) == app_prefix();
}

std::string app_uri(const std::string& path) { return app_prefix() + path; }

void serve_app_scheme(WebKitURISchemeRequest* request, const AssetTable& assets) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_uri(uri)) {
    ErrorPtr e(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host"));
    return webkit_uri_scheme_request_finish_error(request, e.get());
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  if (path.empty()) path.push_back('/');
  const EmbeddedFile* file = assets.lookup(path);
  std::optional<std::string> bytes = file ? decompress(*file) : std::nullopt;
  if (!bytes) {
    ErrorPtr e(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    return webkit_uri_scheme_request_finish_error(request, e.get());
  }
  // The decompressed text itself backs the stream: no second copy of the script.
  auto* text = new std::string(std::move(*bytes));
  gsize size = text->size();
  glib::Bytes body(g_bytes_new_with_free_func(
      text->data(), size, [](gpointer t) { delete static_cast<std::string*>(t); }, text));
  glib::Object<GInputStream> stream(chunked_stream_new(body.get()));
  glib::Object<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  std::string type(content_type_for(file->path));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  // The response takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tavrin
