/*
 * Drives a batch of curl transfers through one multi handle on the calling thread and hands back
 * one result per request, in request order. A Slot holds what belongs to one request: its
 * transfer, the body gathered so far and the final result. The loop runs the transfers, collects
 * those that finished and sleeps until there is activity or the deadline is near. Whatever is
 * still attached afterwards is detached and turned into a timeout.
 */
#include "support/http_multi.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace tavrin::http {

namespace {

struct Slot {
  std::unique_ptr<Transfer> transfer;
  std::string body;
  std::size_t max_body = 0;
  bool too_large = false;
  bool added = false;
  std::optional<Result<Response, HttpError>> result;
};

HttpError timed_out(const std::string& url) {
  return HttpError{"error sending request for url (" + url + ")", 0, false, "operation timed out"};
}

class Multi {
 public:
  Multi() : handle_(curl_multi_init()) {}
  ~Multi() {
    if (handle_) curl_multi_cleanup(handle_);
  }
  Multi(const Multi&) = delete;
  Multi& operator=(const Multi&) = delete;
  CURLM* get() const { return handle_; }

 private:
  CURLM* handle_;
};

}  // namespace

std::vector<Result<Response, HttpError>> send_concurrently(
    const ClientOptions& options, const std::vector<BoundedRequest>& requests,
    std::chrono::steady_clock::time_point deadline) {
  global_init();
  // Slots are held by pointer because the body callback and CURLOPT_PRIVATE both keep a slot's
  // address, which must not move while the vector grows.
  std::vector<std::unique_ptr<Slot>> slots;
  Multi multi;
  for (const auto& r : requests) {
    auto slot = std::make_unique<Slot>();
    Slot* s = slot.get();
    s->max_body = r.max_body;
    s->transfer = std::make_unique<Transfer>(options, r.request, [s](std::string_view chunk) {
      // Compares with the room left instead of adding sizes, so nothing can wrap: with max_body 10
      // and 8 bytes held, 2 more fit and 3 are refused.
      if (chunk.size() > s->max_body - s->body.size()) {
        s->too_large = true;
        return false;
      }
      s->body.append(chunk);
      return true;
    });
    CURL* h = s->transfer->handle();
    if (!h || !multi.get()) {
      s->result = s->transfer->finish(CURLE_FAILED_INIT);
    } else {
      curl_easy_setopt(h, CURLOPT_PRIVATE, s);
      if (curl_multi_add_handle(multi.get(), h) == CURLM_OK)
        s->added = true;
      else
        s->result = s->transfer->finish(CURLE_FAILED_INIT);
    }
    slots.push_back(std::move(slot));
  }

  auto finish = [&](Slot& s, CURLcode code) {
    curl_multi_remove_handle(multi.get(), s.transfer->handle());
    s.added = false;
    auto r = s.transfer->finish(code);
    if (s.too_large)
      s.result =
          fail(HttpError{"request or response body error", 0, true, "response body too large"});
    else if (r)
      s.result = Response(std::move(*r));
    else
      s.result = fail(std::move(r).error());
    if (s.result->ok()) (*s.result)->body = std::move(s.body);
  };
  auto running = [&] {
    for (const auto& s : slots)
      if (s->added) return true;
    return false;
  };

  while (running()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    int still = 0;
    if (curl_multi_perform(multi.get(), &still) != CURLM_OK) break;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Slot* s = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&s));
      // The result code is passed by value because removing the handle inside finish makes msg
      // invalid.
      finish(*s, msg->data.result);
    }
    if (!running()) break;
    // Rounded up, so that 0.4 ms left waits 1 ms instead of ending the loop early.
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (ms <= 0) break;
    if (curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(ms < 1000 ? ms : 1000),
                        nullptr) != CURLM_OK)
      break;
  }

  std::vector<Result<Response, HttpError>> out;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& s = *slots[i];
    // A slot that is not attached already has its result, from a failed start or from finish, so
    // the dereference below holds either way.
    if (s.added) {
      curl_multi_remove_handle(multi.get(), s.transfer->handle());
      s.added = false;
      s.result = fail(timed_out(requests[i].request.url));
    }
    out.push_back(std::move(*s.result));
  }
  return out;
}

}  // namespace tavrin::http
