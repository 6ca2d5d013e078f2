// HTTP client over libcurl: the one place that sets the transfer policy.
//
// Policy for every request: system CA store, redirects followed (at most 10), only http and
// https (also after a redirect), a connect timeout, and a minimum average speed (below
// 512 bytes/s for 60 s the transfer stops) so that a stalled or trickling server cannot hang
// a caller forever. A body read whole has, in addition, an overall deadline (120 s) and a
// largest size (32 MiB unless the request names its own). No content decoding: bodies arrive
// as sent. Bodies can be read whole or streamed. Safe to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

typedef void CURL;
struct curl_slist;
struct curl_mime;

namespace tavrin::http {

class ConnectionPool;

struct Header {
  std::string name;
  std::string value;
};

struct ClientOptions {
  std::optional<std::string> user_agent = std::nullopt;  // none: libcurl sends no User-Agent
  long connect_timeout_s = 30;
  // A transfer slower than `low_speed_limit_bps` bytes per second on average for
  // `low_speed_time_s` seconds stops. At 16 downloads in flight this still passes a line of
  // about 100 kbit/s.
  long low_speed_time_s = 60;
  long low_speed_limit_bps = 512;
  // Bodies read whole (send()): the whole exchange, redirects included, ends by this many
  // seconds (0: no deadline), and a body longer than `max_body` bytes is refused when the
  // request names no limit of its own.
  long deadline_s = 120;
  std::uint64_t max_body = 32ull << 20;
  bool https_only = false;  // refuse http, also as a redirect's target
  // A CA bundle trusted instead of the system store (a test's own TLS server).
  std::optional<std::string> ca_file = std::nullopt;
  // Connections shared with the other transfers of the pool (see connection_pool.h).
  std::shared_ptr<ConnectionPool> pool = nullptr;
};

struct Part {  // one part of a multipart/form-data body
  std::string name;
  std::string data;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // sent as-is (set Content-Type in headers)
  std::vector<Part> multipart;      // used when not empty (method POST or PUT)
  std::optional<std::string> bearer;
  // The longest body accepted, in bytes; past it the transfer stops with an error (for an
  // error status, the answer is kept with the start of its body). None: the client's
  // `max_body` for a body read whole, no limit for a streamed one.
  std::optional<std::uint64_t> max_body = std::nullopt;

  static Request get(std::string url) { return Request{"GET", std::move(url), {}, {}, {}, {}}; }
  static Request get(std::string url, std::uint64_t max_body) {
    Request r = get(std::move(url));
    r.max_body = max_body;
    return r;
  }
  // POST with a body and its content type.
  static Request post(std::string url, std::string body, std::string content_type);
};

struct Response {
  long status = 0;
  std::string reason;           // the status line's reason phrase (may be empty)
  std::vector<Header> headers;  // of the last response after redirects
  std::string body;             // empty when streamed
  std::string effective_url;
  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::uint64_t> content_length() const;
  bool success() const { return status >= 200 && status < 300; }
  // 400 to 599: the statuses that count as a failed request.
  bool error_status() const { return status >= 400 && status <= 599; }
};

struct HttpError {
  std::string message;     // the client's description, shown inside "Erreur réseau : {}"
  long status = 0;         // set when the failure is an error status
  bool aborted = false;    // a data or headers callback stopped the transfer
  std::string detail;      // libcurl's own words, for diagnostics only
  bool too_large = false;  // the body passed the request's limit
};

// Called with each received chunk; returning false aborts the transfer.
using DataFn = std::function<bool(std::string_view chunk)>;
// Called once the status and headers are known, before the first chunk; false aborts.
using HeadersFn = std::function<bool(const Response& head)>;
// A data callback that may also hold the transfer back: after Pause the same chunk is handed
// over again once Transfer::resume() is called. Only for transfers on a multi handle.
enum class Flow { Continue, Pause, Stop };
using FlowDataFn = std::function<Flow(std::string_view chunk)>;

class Client {
 public:
  explicit Client(ClientOptions options = {}) : options_(std::move(options)) {}
  const ClientOptions& options() const { return options_; }

  // Any status counts as an answer; transport failures are errors.
  Result<Response, HttpError> send(const Request& request) const;
  // Same, with the body handed to `on_data` instead of kept.
  Result<Response, HttpError> stream(const Request& request, const DataFn& on_data,
                                     const HeadersFn& on_headers = {}) const;

 private:
  ClientOptions options_;
};

// The error for a failing answer, with the final URL:
// "HTTP status client error (404 Not Found) for url (...)", "HTTP status server error (...)".
HttpError status_error(const Response& response);
// A GET through send(), then status_error() for a status from 400 to 599.
Result<Response, HttpError> get_ok(const Client& client, const std::string& url);
// The same with a body of at most `max_body` bytes.
Result<Response, HttpError> get_ok(const Client& client, const std::string& url,
                                   std::uint64_t max_body);

// Initialises libcurl once per process (thread-safe). Every entry point here calls it; code
// that makes its own curl handles (a multi handle) calls it first.
void global_init();
// Applies the shared policy to a curl easy handle.
void apply_policy(CURL* handle, const ClientOptions& options);
// The description of a curl failure code for `url`, for a failure before any answer.
std::string curl_error_text(int curl_code, const std::string& url);

// One request on its own curl easy handle, with the shared policy, the request's method,
// headers and body, and the header and data callbacks set. Client::send and stream perform
// it at once; the download engine adds handle() to a curl multi handle and calls finish()
// with the code of CURLMSG_DONE. Not copyable; the handle lives as long as the object.
class Transfer {
 public:
  Transfer(const ClientOptions& options, Request request, DataFn on_data = {},
           HeadersFn on_headers = {});
  Transfer(const ClientOptions& options, Request request, FlowDataFn on_data, HeadersFn on_headers);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Null when the request could not be built (see finish()).
  CURL* handle() const { return handle_; }
  // The outcome once libcurl is done with the handle (`curl_code` is a CURLcode).
  Result<Response, HttpError> finish(int curl_code);
  // finish(curl_easy_perform(handle())).
  Result<Response, HttpError> perform();
  // Lets a transfer held back by Flow::Pause go on; may call the data callback at once.
  void resume();

 private:
  // libcurl's callbacks: they run the two below, and no exception leaves them.
  static std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* self);
  static std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* self);
  void take_header(std::string_view line);
  std::size_t take_body(char* data, std::size_t len);
  // What a callback threw: the transfer ends with a network error.
  void callback_failed(const char* what) noexcept;
  HttpError callback_error() const;
  bool deliver_head();
  Response head() const;

  void setup(const ClientOptions& options);
  // True when a chunk of `len` more bytes passes the body limit.
  bool over_limit(std::size_t len) const {
    return max_body_ && (received_ > *max_body_ || len > *max_body_ - received_);
  }

  Request request_;
  FlowDataFn on_data_;
  HeadersFn on_headers_;
  bool whole_ = false;  // the body is kept in body_
  std::optional<std::uint64_t> max_body_;
  std::uint64_t received_ = 0;
  bool too_large_ = false;
  bool error_body_cut_ = false;           // an error status's body was cut at the limit
  std::shared_ptr<ConnectionPool> pool_;  // outlives the handle
  CURL* handle_ = nullptr;
  struct curl_slist* header_list_ = nullptr;
  struct curl_mime* mime_ = nullptr;
  std::optional<HttpError> build_error_;
  long status_ = 0;
  std::string reason_;
  std::vector<Header> headers_;
  std::string body_;
  bool head_delivered_ = false;
  bool got_status_line_ = false;
  bool aborted_ = false;
  bool callback_failed_ = false;
  char callback_error_[128] = {};
  char errbuf_[256] = {};
};

}  // namespace tavrin::http
