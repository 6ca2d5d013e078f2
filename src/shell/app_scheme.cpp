#include "shell/app_scheme.h"

#include <algorithm>
#include <optional>

namespace tavrin {

namespace {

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
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (auto q = path.find_first_of("?#"); q != std::string::npos) path.resize(q);
  if (path.empty()) path = "/";
  const EmbeddedFile* file = assets.lookup(path);
  std::optional<std::string> bytes = file ? decompress(*file) : std::nullopt;
  if (!bytes) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // The decompressed text itself backs the stream: no second copy of the script.
  auto* text = new std::string(std::move(*bytes));
  gsize size = text->size();
  GBytes* body = g_bytes_new_with_free_func(
      text->data(), size, [](gpointer t) { delete static_cast<std::string*>(t); }, text);
  GInputStream* stream = chunked_stream_new(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  std::string type(content_type_for(file->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace tavrin
