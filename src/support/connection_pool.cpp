#include "support/connection_pool.h"

namespace tavrin::http {

ConnectionPool::ConnectionPool() {
  global_init();
  share_ = curl_share_init();
  if (!share_) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &ConnectionPool::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &ConnectionPool::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  if (curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
    curl_share_cleanup(share_);
    share_ = nullptr;
    return;
  }
  curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

ConnectionPool::~ConnectionPool() {
  if (share_) curl_share_cleanup(share_);
}

void ConnectionPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<ConnectionPool*>(self)->locks_[static_cast<std::size_t>(data)].lock();
}

void ConnectionPool::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<ConnectionPool*>(self)->locks_[static_cast<std::size_t>(data)].unlock();
}

Client with_connection_pool(const Client& client) {
  ClientOptions options = client.options();
  options.pool = std::make_shared<ConnectionPool>();
  return Client(std::move(options));
}

}  // namespace tavrin::http
