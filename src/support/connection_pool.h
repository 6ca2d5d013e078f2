// Connections kept open across requests and batches: every transfer of one client copy made by
// with_connection_pool() takes an idle connection to its host from one cache, and leaves its
// own there when done, so that one long task (an installation) opens a few connections, not
// a few per step. Its requests run one after another or on one multi handle at a time.
#pragma once

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

#include "support/http.h"

namespace tavrin::http {

// Idle connections a pool keeps: those of a batch's transfers in flight, and a few.
inline constexpr long kPooledConnections = 20;

class ConnectionPool {
 public:
  ConnectionPool();
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // None when libcurl could not make one: the transfers then open their own connections.
  CURLSH* handle() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void unlock(CURL*, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

// The same client with a fresh pool of its own; the connections close with its last copy.
Client with_connection_pool(const Client& client);

}  // namespace tavrin::http
