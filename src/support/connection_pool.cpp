/*
 * Sets up one curl share handle per lane, so that transfers attached to the same lane can reuse
 * connections and DNS results. Curl calls back into lock and unlock with the lane as user data.
 */
#include "support/connection_pool.h"

namespace tavrin::http {

ConnectionPool::ConnectionPool() {
  global_init();
  for (Lane& lane : lanes_) {
    CURLSH* share = curl_share_init();
    // A lane that cannot be set up keeps no share handle, and the destructor passes over it.
    if (!share) continue;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ConnectionPool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ConnectionPool::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, &lane);
    // Connection sharing is required for a lane; DNS sharing below is optional, so its result is
    // not checked.
    if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
      curl_share_cleanup(share);
      continue;
    }
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    lane.share = share;
  }
}

ConnectionPool::~ConnectionPool() {
  for (Lane& lane : lanes_)
    if (lane.share) curl_share_cleanup(lane.share);
}

void ConnectionPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* lane) {
  // One mutex per kind of data, so DNS use does not wait for connection use.
  static_cast<Lane*>(lane)->locks[static_cast<std::size_t>(data)].lock();
}

void ConnectionPool::unlock(CURL*, curl_lock_data data, void* lane) {
  static_cast<Lane*>(lane)->locks[static_cast<std::size_t>(data)].unlock();
}

Client with_connection_pool(const Client& client) {
  ClientOptions options = client.options();
  options.pool = std::make_shared<ConnectionPool>();
  return Client(std::move(options));
}

}  // namespace tavrin::http
