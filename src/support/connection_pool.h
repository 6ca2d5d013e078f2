// Connections kept open across requests and batches: every transfer of one client copy made by
// with_connection_pool() takes an idle connection to its host from one of the pool's caches,
// and leaves its own there when done, so that one long task (an installation) opens a few
// connections, not a few per step. libcurl does not let threads use one cache at once, so the
// pool has one cache per lane: each lane serves one thread at a time (a batch's transfer
// threads take one each; lane 0 also serves the requests made one after another).
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include "support/http.h"

namespace tavrin::http {

// Idle connections a pool keeps: those of a batch's transfers in flight, and a few.
inline constexpr long kPooledConnections = 20;
// Threads that can each use a cache of the pool at the same time.
inline constexpr std::size_t kPoolLanes = 4;

class ConnectionPool {
 public:
  ConnectionPool();
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // None when libcurl could not make one: the transfers then open their own connections.
  CURLSH* handle(std::size_t lane = 0) const { return lanes_[lane % kPoolLanes].share; }

 private:
  struct Lane {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  };
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* lane);
  static void unlock(CURL*, curl_lock_data data, void* lane);

  std::array<Lane, kPoolLanes> lanes_;
};

// The same client with a fresh pool of its own; the connections close with its last copy.
Client with_connection_pool(const Client& client);

}  // namespace tavrin::http
