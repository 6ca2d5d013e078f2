// SRV lookups against a DNS server of the test's own on loopback.
#include "support/dns.h"

#include <gtest/gtest.h>

#include "fixtures/home_sandbox.h"
#include "fixtures/ping_server.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

TEST(Dns, AQueryStillUnansweredAtTheDeadlineEndsThere) {
  test::HomeSandbox box;
  test::DnsServer silent("_minecraft._tcp.mc.essai", {}, /*silent=*/true);
  dns::ResolverConfig config;
  config.resolv_conf = box.home() / "resolv.conf";
  test::write_file(config.resolv_conf, "nameserver 127.0.0.1\n");
  config.servers = silent.server();
  // The resolver is torn down with its query still in flight, before and after c-ares's
  // first retry.
  for (const auto limit : {50ms, 50ms, 1500ms}) {
    auto answer = dns::query_srv("_minecraft._tcp.mc.essai.", config, net::Clock::now() + limit);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "délai dépassé");
  }
  EXPECT_TRUE(silent.wait_for_queries(3));
}

}  // namespace
}  // namespace tavrin
