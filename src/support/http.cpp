/*
 * Carries out one HTTP request on a libcurl easy handle and turns the outcome into a response or
 * an error. The Transfer constructors set every option; libcurl then calls header_cb and write_cb,
 * which collect the status, headers and body, and finish() builds the result. A callback can only
 * tell libcurl to stop, so the reason travels in members (aborted_, too_large_, error_body_cut_,
 * callback_failed_) that finish() reads before the curl code. The headers callback runs at most
 * once: before the first body chunk, or in finish() when there was none. Client wraps a Transfer
 * for blocking calls, and get_ok() also turns a status from 400 to 599 into an error.
 */
#include "support/http.h"
#include "support/connection_pool.h"
#include "support/text.h"
#include "support/url_codec.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <mutex>

namespace tavrin::http {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // CR and LF go as well, because libcurl hands over each header line with its line ending.
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct Reason {
  long code;
  const char* text;
};

// The standard reason phrases, for an answer whose status line has none.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Null for a code outside the table; status_error() then supplies its own wording.
const char* standard_reason(long code) {
  for (const Reason& r : kReasons)
    if (r.code == code) return r.text;
  return nullptr;
}

std::string with_url(std::string text, const std::string& url) {
  return text + " for url (" + url + ")";
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return ascii_iequals(h.name, name); });
}

}  // namespace

void global_init() {
  static std::once_flag once;
  // call_once holds concurrent callers back until the first has finished, so nobody creates a
  // handle while libcurl is still initialising.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Request Request::post(std::string url, std::string body, std::string content_type) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.push_back({"Content-Type", std::move(content_type)});
  r.body = std::move(body);
  return r;
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii_iequals(h.name, name)) return h.value;
  return std::nullopt;
}

std::optional<std::uint64_t> Response::content_length() const {
  auto v = header("Content-Length");
  if (!v) return std::nullopt;
  std::string_view s = trim(*v);
  std::uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole value must be one number that fits 64 bits: "1024" gives 1024, while "10, 10", "-1",
  // an empty value or an overflowing one count as no length at all.
  if (ec != std::errc() || ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

void apply_policy(CURL* h, const ClientOptions& options) {
  // Without this libcurl may use signals for its timeouts, which does not work in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // libcurl checks the first URL and redirect targets against separate lists, so both get the same
  // one; otherwise https_only would not bind a redirect.
  const char* protocols = options.https_only ? "https" : "http,https";
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  if (options.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_limit_bps);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
  if (options.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent->c_str());
  // The easy handle only refers to the share, so the caller must keep the pool alive until the
  // handle is cleaned up; Transfer does so through pool_.
  if (options.pool && options.pool->handle()) {
    curl_easy_setopt(h, CURLOPT_SHARE, options.pool->handle());
    // libcurl otherwise closes all but a few idle connections as each request ends.
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kPooledConnections);
  }
}

std::string curl_error_text(int code, const std::string& url) {
  switch (code) {
    case CURLE_OK:
      return {};
    case CURLE_URL_MALFORMAT:
      return "builder error";
    case CURLE_TOO_MANY_REDIRECTS:
      return with_url("error following redirect", url);
    default:
      return with_url("error sending request", url);
  }
}

Transfer::Transfer(const ClientOptions& options, Request request, DataFn on_data,
                   HeadersFn on_headers)
    : request_(std::move(request)), on_headers_(std::move(on_headers)), whole_(!on_data) {
  // An empty function must stay empty: wrapped in the lambda it would look set, and take_body()
  // would call it instead of keeping the body.
  if (on_data)
    on_data_ = [fn = std::move(on_data)](std::string_view chunk) {
      return fn(chunk) ? Flow::Continue : Flow::Stop;
    };
  setup(options);
}

// whole_ is worked out from the member, as the parameter has been moved from by then. This relies
// on on_data_ being declared before whole_ in the class.
Transfer::Transfer(const ClientOptions& options, Request request, FlowDataFn on_data,
                   HeadersFn on_headers)
    : request_(std::move(request)),
      on_data_(std::move(on_data)),
      on_headers_(std::move(on_headers)),
      whole_(!on_data_) {
  setup(options);
}

// On failure this leaves handle_ null and build_error_ set, which finish() reports first. libcurl
// is given pointers into this object (the callbacks' `this`, errbuf_, the body's bytes), so
// request_ must not change and the object must not move afterwards.
void Transfer::setup(const ClientOptions& options) {
  global_init();
  max_body_ = request_.max_body;
  if (whole_ && !max_body_) max_body_ = options.max_body;
  if (!url_codec::is_http_url(request_.url)) {
    build_error_ = HttpError{"builder error", 0, false, "URL scheme is not http or https"};
    return;
  }
  handle_ = curl_easy_init();
  if (!handle_) {
    build_error_ = HttpError{"builder error", 0, false, "curl_easy_init failed"};
    return;
  }
  CURL* h = handle_;
  pool_ = options.pool;
  apply_policy(h, options);
  curl_easy_setopt(h, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::header_cb);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::write_cb);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  // A body read whole is a document the caller waits for: it gets an overall deadline.
  if (whole_ && options.deadline_s > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, options.deadline_s);

  // curl_slist_append copies each string, so the temporaries may die at once. The list itself is
  // not copied by libcurl and is kept until the destructor.
  for (const auto& hd : request_.headers)
    header_list_ = curl_slist_append(header_list_, (hd.name + ": " + hd.value).c_str());
  if (request_.bearer)
    header_list_ =
        curl_slist_append(header_list_, ("Authorization: Bearer " + *request_.bearer).c_str());

  const std::string& m = request_.method;
  // A multipart body wins over a plain one when both are given. A GET without a body needs no
  // option, being libcurl's default.
  if (!request_.multipart.empty()) {
    mime_ = curl_mime_init(h);
    for (const auto& p : request_.multipart) {
      curl_mimepart* part = curl_mime_addpart(mime_);
      curl_mime_name(part, p.name.c_str());
      // The part's bytes are copied, with an explicit length so that zero bytes inside a file
      // survive.
      curl_mime_data(part, p.data.data(), p.data.size());
      if (p.filename) curl_mime_filename(part, p.filename->c_str());
      if (p.content_type) curl_mime_type(part, p.content_type->c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime_);
    // The option above already implies POST; this changes only the method word, so a PUT sends the
    // same multipart body.
    if (m != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (request_.body) {
    // The explicit size lets a body contain zero bytes, where libcurl would otherwise measure it
    // as a C string. POSTFIELDS does not copy: the bytes stay in request_.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request_.body->data());
    // libcurl would otherwise claim a form body.
    if (!has_header(request_.headers, "Content-Type"))
      header_list_ = curl_slist_append(header_list_, "Content-Type:");
    if (m != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "HEAD") {
    // Merely renaming a GET to HEAD would leave libcurl waiting for the body that Content-Length
    // announces.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (m != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  // No 100-continue round trip before large bodies.
  if (request_.body || !request_.multipart.empty())
    header_list_ = curl_slist_append(header_list_, "Expect:");
  if (header_list_) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list_);
}

Transfer::~Transfer() {
  // The easy handle goes first, since it still refers to the mime body, the header list and the
  // pool's share. pool_ is a member and so is released after this destructor's body.
  if (handle_) curl_easy_cleanup(handle_);
  if (mime_) curl_mime_free(mime_);
  if (header_list_) curl_slist_free_all(header_list_);
}

std::size_t Transfer::header_cb(char* data, std::size_t size, std::size_t n, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  try {
    self->take_header(std::string_view(data, size * n));
    return size * n;
  } catch (const std::exception& e) {
    self->callback_failed(e.what());
  } catch (...) {
    self->callback_failed("unknown exception");
  }
  // A count other than the one received makes libcurl end the transfer; finish() then finds
  // callback_failed_ set.
  return 0;
}

std::size_t Transfer::write_cb(char* data, std::size_t size, std::size_t n, void* self_ptr) {
  auto* self = static_cast<Transfer*>(self_ptr);
  try {
    return self->take_body(data, size * n);
  } catch (const std::exception& e) {
    self->callback_failed(e.what());
  } catch (...) {
    self->callback_failed("unknown exception");
  }
  return 0;
}

void Transfer::callback_failed(const char* what) noexcept {
  callback_failed_ = true;
  // The fixed buffer avoids an allocation that could throw here; a message longer than 127
  // characters is cut.
  std::snprintf(callback_error_, sizeof callback_error_, "%s", what);
}

HttpError Transfer::callback_error() const {
  return {"request or response body error", 0, false,
          std::string("a callback failed: ") + callback_error_};
}

void Transfer::take_header(std::string_view line) {
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    // A new response (a redirect's or an interim one's are replaced by the next).
    headers_.clear();
    got_status_line_ = true;
    // "HTTP/1.1 404 Not Found" gives status 404 and reason "Not Found". "HTTP/2 200" has no second
    // space, so the reason stays empty.
    std::string_view rest = trim(line);
    auto sp = rest.find(' ');
    // from_chars leaves its target alone on failure, so without this reset an unreadable code
    // would keep the previous response's status.
    status_ = 0;
    reason_.clear();
    if (sp != std::string_view::npos) {
      rest = rest.substr(sp + 1);
      auto sp2 = rest.find(' ');
      std::string_view code = rest.substr(0, sp2);
      std::from_chars(code.data(), code.data() + code.size(), status_);
      if (sp2 != std::string_view::npos) reason_ = std::string(trim(rest.substr(sp2 + 1)));
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0 &&
                                          line.front() != ' ' && line.front() != '\t') {
    // Only the first colon separates, so a value may contain others. The blank line that ends the
    // headers, and continuation lines starting with a space or tab, never get here.
    headers_.push_back(
        {std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  }
}

Response Transfer::head() const {
  Response r;
  // libcurl reports 0 while it has no response code; the status parsed from the status line then
  // stands in.
  long code = 0;
  if (handle_ && curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code)
    r.status = code;
  else
    r.status = status_;
  r.reason = reason_;
  r.headers = headers_;
  char* eff = nullptr;
  if (handle_ && curl_easy_getinfo(handle_, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff)
    r.effective_url = eff;
  else
    r.effective_url = request_.url;
  return r;
}

bool Transfer::deliver_head() {
  if (head_delivered_) return true;
  // Set before the call, so that a callback that throws, or a chunk handed over again after a
  // pause, does not run it a second time.
  head_delivered_ = true;
  if (on_headers_ && !on_headers_(head())) {
    aborted_ = true;
    return false;
  }
  return true;
}

std::size_t Transfer::take_body(char* data, std::size_t len) {
  const bool error_status = status_ >= 400 && status_ <= 599;
  // This comes before deliver_head(), so the headers callback does not run for a body refused by
  // its announced length. Error statuses are exempt, as their answer is kept with a shortened
  // body.
  if (!head_delivered_ && !error_status && max_body_) {
    // Refused before any byte is kept when the announced length is already too long.
    if (auto announced = head().content_length(); announced && *announced > *max_body_) {
      too_large_ = true;
      return 0;
    }
  }
  if (!deliver_head()) return 0;
  if (over_limit(len)) {
    // An error's body only explains the status: its start is enough.
    if (error_status && whole_) {
      // With a limit of 100, 90 bytes received and a chunk of 20, the first 10 are kept. The
      // subtraction cannot wrap, because received_ grows only after a chunk has passed the limit
      // check.
      body_.append(data, static_cast<std::size_t>(*max_body_ - received_));
      error_body_cut_ = true;
    } else {
      too_large_ = true;
    }
    return 0;
  }
  if (on_data_) {
    switch (on_data_(std::string_view(data, len))) {
      case Flow::Continue:
        break;
      case Flow::Pause:
        return CURL_WRITEFUNC_PAUSE;  // the same bytes come again after resume()
      case Flow::Stop:
        aborted_ = true;
        return 0;
    }
  } else {
    body_.append(data, len);
  }
  // Counted only once accepted: a paused chunk returned earlier and is counted when it comes
  // again.
  received_ += len;
  return len;
}

void Transfer::resume() {
  if (handle_) curl_easy_pause(handle_, CURLPAUSE_CONT);
}

// The flags are tested before the code, because a stop from a callback reaches libcurl as a mere
// write error. The body is moved out, so call this once per transfer.
Result<Response, HttpError> Transfer::finish(int curl_code) {
  if (build_error_) return fail(*build_error_);
  if (callback_failed_) return fail(callback_error());
  auto code = static_cast<CURLcode>(curl_code);
  // The buffer stays empty when libcurl has nothing specific to say; the code's general text is
  // used then.
  std::string detail = errbuf_[0] ? std::string(errbuf_) : curl_easy_strerror(code);
  // A cut error body still counts as an answer, although libcurl reports a failure for it.
  if (error_body_cut_) {
    Response r = head();
    r.body = std::move(body_);
    return r;
  }
  if (too_large_) {
    HttpError e{with_url("response body larger than " + std::to_string(*max_body_) + " bytes",
                         request_.url),
                0, false, std::move(detail)};
    e.too_large = true;
    return fail(std::move(e));
  }
  if (aborted_)
    return fail(HttpError{"request or response body error", 0, true, "stopped by the caller"});
  if (code == CURLE_OK) {
    // No body: the headers callback runs here, and fails the same way as in libcurl's frames.
    bool go_on = false;
    try {
      go_on = deliver_head();
    } catch (const std::exception& e) {
      callback_failed(e.what());
    } catch (...) {
      callback_failed("unknown exception");
    }
    if (callback_failed_) return fail(callback_error());
    if (!go_on)
      return fail(HttpError{"request or response body error", 0, true, "stopped by the caller"});
    Response r = head();
    r.body = std::move(body_);
    return r;
  }
  long redirects = 0;
  curl_easy_getinfo(handle_, CURLINFO_REDIRECT_COUNT, &redirects);
  // Tells a bad redirect target from a bad request URL. Under https_only, an https URL redirected
  // to http fails after an answer and gives "error following redirect"; an http URL given directly
  // fails with the same code but no answer, and gives "builder error".
  bool answered = got_status_line_ || redirects > 0;
  std::string message;
  if (code == CURLE_TOO_MANY_REDIRECTS ||
      (answered && (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT))) {
    // A Location that cannot be followed: another scheme, a malformed target, a loop.
    message = with_url("error following redirect", request_.url);
  } else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
    message = "builder error";
  } else if (answered) {
    message = "request or response body error";
  } else {
    message = with_url("error sending request", request_.url);
  }
  return fail(HttpError{std::move(message), 0, false, std::move(detail)});
}

Result<Response, HttpError> Transfer::perform() {
  // The code passed here does not matter: without a handle build_error_ is set, and finish()
  // returns it first.
  if (!handle_) return finish(CURLE_FAILED_INIT);
  return finish(curl_easy_perform(handle_));
}

Result<Response, HttpError> Client::send(const Request& request) const {
  Transfer t(options_, request);
  return t.perform();
}

Result<Response, HttpError> Client::stream(const Request& request, const DataFn& on_data,
                                           const HeadersFn& on_headers) const {
  // An empty on_data would make the transfer keep the body whole, with the deadline and default
  // size limit that brings, so it is replaced by one that accepts and drops each chunk.
  Transfer t(options_, request, on_data ? on_data : DataFn([](std::string_view) { return true; }),
             on_headers);
  return t.perform();
}

HttpError status_error(const Response& response) {
  std::string reason = response.reason;
  // The server's own phrase is preferred. An HTTP/2 404 has none and takes "Not Found" from the
  // table, while an unlisted 599 reads "599 <unknown status code>".
  if (reason.empty()) {
    const char* std_reason = standard_reason(response.status);
    reason = std_reason ? std_reason : "<unknown status code>";
  }
  const char* kind = response.status >= 400 && response.status <= 499   ? "HTTP status client error"
                     : response.status >= 500 && response.status <= 599 ? "HTTP status server error"
                                                                        : "HTTP status";
  std::string text =
      std::string(kind) + " (" + std::to_string(response.status) + " " + reason + ")";
  return HttpError{with_url(std::move(text), response.effective_url), response.status, false, {}};
}

namespace {
Result<Response, HttpError> checked(Result<Response, HttpError> r) {
  if (!r) return r;
  // The error keeps the status, reason and final URL; the answer's body is dropped.
  if (r->error_status()) return fail(status_error(*r));
  return r;
}
}  // namespace

Result<Response, HttpError> get_ok(const Client& client, const std::string& url) {
  return checked(client.send(Request::get(url)));
}

Result<Response, HttpError> get_ok(const Client& client, const std::string& url,
                                   std::uint64_t max_body) {
  // The limit does not hide an error status: a 500 with a longer body comes back from send() cut
  // short and still becomes a status error.
  return checked(client.send(Request::get(url, max_body)));
}

}  // namespace tavrin::http
