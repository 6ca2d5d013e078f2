// Several HTTP requests at once on the calling thread, each ending by one deadline and each
// body bounded in size: a server that stalls or sends without end costs the caller no more
// than the time and memory it allowed.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "support/http.h"

namespace tavrin::http {

struct BoundedRequest {
  Request request;
  std::size_t max_body = 0;  // a longer body fails the request
};

// One result per request, in order. A request unfinished at the deadline fails with
// "operation timed out"; a body past its bound with "response body too large".
std::vector<Result<Response, HttpError>> send_concurrently(
    const ClientOptions& options, const std::vector<BoundedRequest>& requests,
    std::chrono::steady_clock::time_point deadline);

}  // namespace tavrin::http
