/*
 * Asks c-ares for the SRV records of a name and drives its sockets by hand until the answer is in.
 * query_srv sets up a Channel, starts the query, then loops: it polls the sockets c-ares wants
 * watched and passes their events back. The callback on_answer runs inside those c-ares calls, on
 * the same thread, and fills the Query that the loop watches through its done flag. Each early
 * return destroys the Channel, which also ends a pending query.
 */
#include "support/dns.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <poll.h>

#include <fstream>
#include <mutex>

namespace tavrin::dns {

namespace {

struct Query {
  bool done = false;
  int status = ARES_ENODATA;
  std::vector<SrvRecord> records;
};

// Marks the query done before looking at the status, so that a failure ends the caller's loop too.
// For a received answer the parser's status replaces the transport's, and a reply that does not
// parse leaves the list null and the records empty.
void on_answer(void* arg, int status, int /*timeouts*/, unsigned char* abuf, int alen) {
  auto* q = static_cast<Query*>(arg);
  q->done = true;
  q->status = status;
  if (status != ARES_SUCCESS) return;
  ares_srv_reply* list = nullptr;
  q->status = ares_parse_srv_reply(abuf, alen, &list);
  for (ares_srv_reply* r = list; r; r = r->next)
    q->records.push_back({r->priority, r->weight, r->port, r->host ? r->host : ""});
  // Frees the whole linked list; the host names were copied into the records first.
  if (list) ares_free_data(list);
}

// The resolver and the state its query writes into. The state is a member, so that it
// outlives ares_destroy, which ends a query still in flight by calling its callback (with
// ARES_EDESTRUCTION).
class Channel {
 public:
  ~Channel() {
    // The body runs before the members are destroyed, so the callback that ares_destroy may
    // trigger still finds query_ alive.
    if (channel_) ares_destroy(channel_);
  }
  ares_channel* out() { return &channel_; }
  ares_channel get() const { return channel_; }
  Query& query() { return query_; }

 private:
  Query query_;
  ares_channel channel_ = nullptr;
};

}  // namespace

Result<std::vector<SrvRecord>, std::string> query_srv(const std::string& name,
                                                      const ResolverConfig& config,
                                                      net::Deadline deadline) {
  static std::once_flag init;
  // Library-wide set-up, done once per process; other threads arriving meanwhile wait for it to
  // finish.
  std::call_once(init, [] { ares_library_init(ARES_LIB_INIT_ALL); });

  // Opened only to learn whether it can be read; c-ares opens the file again by its path.
  if (!std::ifstream(config.resolv_conf)) return fail(std::string("configuration DNS illisible"));
  const std::string conf = config.resolv_conf.string();
  ares_options opts{};
  // c-ares declares the field as a non-const pointer. The text stays owned by conf, which must
  // live through ares_init_options.
  opts.resolvconf_path = const_cast<char*>(conf.c_str());
  Channel channel;
  int rc = ares_init_options(channel.out(), &opts, ARES_OPT_RESOLVCONF);
  if (rc != ARES_SUCCESS) return fail(std::string(ares_strerror(rc)));
  if (config.servers) {
    rc = ares_set_servers_ports_csv(channel.get(), config.servers->c_str());
    if (rc != ARES_SUCCESS) return fail(std::string(ares_strerror(rc)));
  }

  Query& q = channel.query();
  // The callback may already run inside this call, for instance for a name that cannot be encoded;
  // done is then set and the loop is skipped.
  ares_query(channel.get(), name.c_str(), ns_c_in, ns_t_srv, on_answer, &q);
  while (!q.done) {
    const int left = net::remaining_ms(deadline);
    if (left == 0) return fail(std::string("délai dépassé"));
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel.get(), socks, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      // A slot with neither bit set holds no socket to watch, and its entry in socks must not be
      // read.
      if (events) fds.push_back({socks[i], events, 0});
    }
    timeval max{left / 1000, (left % 1000) * 1000};
    timeval tv{};
    ares_timeout(channel.get(), &max, &tv);
    const int wait_ms = static_cast<int>(tv.tv_sec * 1000 + (tv.tv_usec + 999) / 1000);
    const int n = ::poll(fds.data(), fds.size(), wait_ms);
    if (n < 0 && errno != EINTR) return fail(std::string("poll"));
    // Nothing is ready, or a signal interrupted the wait. Without sockets c-ares only handles
    // expired tries, by sending again or ending the query through the callback.
    if (n <= 0) {
      ares_process_fd(channel.get(), ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs
      continue;
    }
    for (const auto& p : fds) {
      if (!p.revents) continue;
      // poll reports errors and hang-ups even when not asked for. Counting them as ready lets
      // c-ares meet the error on the socket; otherwise poll would return at once, again and again,
      // with nothing handled.
      const bool readable = p.revents & (POLLIN | POLLERR | POLLHUP);
      const bool writable = p.revents & (POLLOUT | POLLERR | POLLHUP);
      ares_process_fd(channel.get(), readable ? p.fd : ARES_SOCKET_BAD,
                      writable ? p.fd : ARES_SOCKET_BAD);
      if (q.done) break;
    }
  }
  if (q.status != ARES_SUCCESS) return fail(std::string(ares_strerror(q.status)));
  // q is a reference into the Channel, so without the move the records would be copied.
  return std::move(q.records);
}

}  // namespace tavrin::dns
