/*
 * Checks a server ping from the address a player types to the JSON record that reports the result.
 * The first tests take the steps one by one without a network: splitting the address, encoding
 * VarInts and packets, bounding the status text and reading its fields. The PingTest fixture then
 * runs server_status over real sockets against a local game server and a local DNS server. Both
 * record what they receive, so a test can check the traffic as well as the result. Failures,
 * timeouts included, all give the same default ServerStatus.
 */
#include "status/server_status.h"

#include <gtest/gtest.h>

#include "fixtures/home_sandbox.h"
#include "fixtures/ping_server.h"
#include "status/ping_protocol.h"
#include "status/server_address.h"

namespace tavrin {
namespace {

using test::DnsServer;
using test::PingServer;
using namespace std::chrono_literals;

// Taking int values lets callers write 0xFF without the narrowing error a list of char would give,
// and building a std::string keeps the zero bytes.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(ServerAddress, HostAndPortAsAPlayerTypesThem) {
  // A port that cannot be read never makes the address fail: the default 25565 takes its place.
  // One leading '+' and leading zeros are accepted, a blank or a sign '-' is not, and 0 is kept as
  // it is. Without brackets, more than one colon means the whole text is the host, so a bare IPv6
  // address stays in one piece.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"h.test", "h.test", 25565},
      {"h.test:25566", "h.test", 25566},
      {"h.test:25565", "h.test", 25565},
      {"h.test:abc", "h.test", 25565},
      {"h.test:", "h.test", 25565},
      {"h.test:-1", "h.test", 25565},
      {"h.test:70000", "h.test", 25565},
      {"h.test:65535", "h.test", 65535},
      {"h.test:65536", "h.test", 25565},
      {"h.test:+80", "h.test", 80},
      {"h.test:+", "h.test", 25565},
      {"h.test:++80", "h.test", 25565},
      {"h.test:0080", "h.test", 80},
      {"h.test:0", "h.test", 0},
      {"h.test: 80", "h.test", 25565},
      {"[2001:db8::1]:25570", "2001:db8::1", 25570},
      {"[2001:db8::1]", "2001:db8::1", 25565},
      {"[2001:db8::1]x", "2001:db8::1", 25565},
      {"[2001:db8::1]x:80", "2001:db8::1", 25565},
      {"[2001:db8::1", "2001:db8::1", 25565},
      {"2001:db8::1", "2001:db8::1", 25565},
      {"a:b:c", "a:b:c", 25565},
      {"", "", 25565},
      {":25566", "", 25566},
  };
  for (const auto& [text, host, port] : cases) {
    const auto a = parse_server_address(text);
    EXPECT_EQ(a.host, host) << text;
    EXPECT_EQ(a.port, port) << text;
  }
}

TEST(ServerAddress, IpLiterals) {
  for (const char* ip : {"127.0.0.1", "::1", "2001:db8::1", "::ffff:1.2.3.4"})
    EXPECT_TRUE(is_ip_literal(ip)) << ip;
  // A bracketed address does not count as a literal; parse_server_address takes the brackets off.
  // Nothing is trimmed either, so the trailing blank is enough to refuse the last one.
  for (const char* name : {"localhost", "h.test", "1.2.3", "[::1]", "", "1.2.3.4 "})
    EXPECT_FALSE(is_ip_literal(name)) << name;
}

TEST(PingProtocol, VarIntBytes) {
  // Each byte carries seven bits, lowest group first, and its top bit says that another byte
  // follows. For example 300 is 2 * 128 + 44: 44 with the top bit set is 0xAC, then comes 0x02.
  // Negative values are encoded as their 32 unsigned bits, so -1 takes five bytes, the last
  // holding the remaining four bits.
  const std::pair<std::int32_t, std::string> cases[] = {
      {0, bytes({0x00})},
      {127, bytes({0x7F})},
      {128, bytes({0x80, 0x01})},
      {300, bytes({0xAC, 0x02})},
      {1048576, bytes({0x80, 0x80, 0x40})},
      {-1, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {INT32_MIN, bytes({0x80, 0x80, 0x80, 0x80, 0x08})},
  };
  for (const auto& [value, encoded] : cases) {
    EXPECT_EQ(ping::encode_varint(value), encoded) << value;
    MemorySource in(encoded);
    auto back = ping::read_varint(in);
    ASSERT_TRUE(back) << value;
    EXPECT_EQ(*back, value);
    // The reader must stop right after the last byte, because the next field starts there.
    EXPECT_EQ(in.consumed(), encoded.size());
  }
  // Bits past the 32nd are dropped; a sixth byte is never read.
  const std::string high_bits = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
  MemorySource high(high_bits);
  EXPECT_EQ(*ping::read_varint(high), -1);
  const std::string six = bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x00});
  MemorySource too_long(six);
  auto e = ping::read_varint(too_long);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "VarInt trop long");
  EXPECT_EQ(too_long.consumed(), 5u);
  // Both bytes announce a further one, so the input ends in the middle of a number, which is an
  // error and not a short value.
  const std::string two = bytes({0x80, 0x80});
  MemorySource cut(two);
  EXPECT_FALSE(ping::read_varint(cut));
}

TEST(PingProtocol, HandshakeForLocalhost) {
  // 0x13 announces 19 bytes: one for the packet identifier, five for the protocol version -1, one
  // for the host length 9, nine for "localhost", two for the port and one for the next state, 1
  // for status. The port is big-endian: 0x63DD is 25565.
  EXPECT_EQ(ping::frame_packet(ping::handshake_payload("localhost", 25565)),
            bytes({0x13, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x09, 0x6C, 0x6F,
                   0x63, 0x61, 0x6C, 0x68, 0x6F, 0x73, 0x74, 0x63, 0xDD, 0x01}));
  EXPECT_EQ(ping::frame_packet(ping::kStatusRequest), bytes({0x01, 0x00}));
}

TEST(PingProtocol, StatusTextLengthIsBoundedBeforeReading) {
  // The JSON around the filler takes 8 characters, 6 before it and 2 after, so the text is exactly
  // at the limit.
  const std::string max_text = R"({"a":")" + std::string(ping::kMaxStatusText - 8, 'x') + R"("})";
  ASSERT_EQ(max_text.size(), ping::kMaxStatusText);
  struct Case {
    std::string reply;
    bool ok;
    const char* why;
  };
  // In the replies written by hand, 0x10 is the packet length, 0x00 the packet identifier, and the
  // length of the text comes next.
  const Case cases[] = {
      {PingServer::response(max_text), true, "exactly 1 MiB"},
      {PingServer::response("{}", 0x05), true, "another packet identifier"},
      {PingServer::response("{}") + "tail", true, "bytes after the text"},
      {bytes({0x10, 0x00}) + PingServer::varint(ping::kMaxStatusText + 1), false,
       "one byte past 1 MiB"},
      {bytes({0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), false, "a negative length"},
      {bytes({0x10, 0x00, 0x0A}) + "{}", false, "the stream ends inside the text"},
      {bytes({0x10}), false, "the stream ends inside a VarInt"},
  };
  for (const auto& c : cases) {
    MemorySource in(c.reply);
    auto text = ping::read_status_text(in);
    EXPECT_EQ(text.ok(), c.ok) << c.why;
  }
  const std::string too_big = bytes({0x10, 0x00}) + PingServer::varint(ping::kMaxStatusText + 1);
  MemorySource big(too_big);
  // No text follows the announced length, so the read would fail for lack of bytes anyway. The
  // message shows that the length itself was refused.
  EXPECT_EQ(ping::read_status_text(big).error().text(), "réponse de statut trop longue");
  const std::string with_tail = PingServer::response("{}") + "tail";
  MemorySource tail(with_tail);
  EXPECT_EQ(*ping::read_status_text(tail), "{}");
  // Packet length, identifier and text length take one byte each and the text two, which makes
  // five; the tail stays unread.
  EXPECT_EQ(tail.consumed(), 5u);
}

TEST(PingProtocol, StatusFields) {
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  struct Case {
    std::string text;
    bool ok;
    std::optional<std::uint64_t> players, max;
    std::optional<std::string> favicon;
  };
  // Only text that is not valid JSON fails, and invalid UTF-8 counts as such. A field of the wrong
  // type or range is just left empty: 18446744073709551615 is the largest 64-bit value and is
  // kept, one more is dropped. The last of two equal keys wins as a whole, so a second "players"
  // object also discards the count in the first. A favicon needs the PNG data prefix, but what
  // follows it is not checked.
  const Case cases[] = {
      {R"({"players":{"online":3,"max":20}})", true, 3, 20, {}},
      {R"({"players":{"online":-1,"max":20}})", true, {}, 20, {}},
      {R"({"players":{"online":2.5,"max":2e1}})", true, {}, {}, {}},
      {R"({"players":{"online":-0,"max":"20"}})", true, {}, {}, {}},
      {R"({"players":{"online":18446744073709551615}})", true, 18446744073709551615u, {}, {}},
      {R"({"players":{"online":18446744073709551616}})", true, {}, {}, {}},
      {R"({"players":[3,20]})", true, {}, {}, {}},
      {R"({"players":{"online":1},"players":{"max":9}})", true, {}, 9, {}},
      {R"({"players":{"online":1,"online":null}})", true, {}, {}, {}},
      {R"({"favicon":")" + png + R"("})", true, {}, {}, png},
      {R"({"favicon":"data:image/png;base64,"})", true, {}, {}, "data:image/png;base64,"},
      {R"({"favicon":"data:image/jpeg;base64,AAAA"})", true, {}, {}, {}},
      {R"({"favicon":"data:image/png;base6"})", true, {}, {}, {}},
      {R"({"favicon":42})", true, {}, {}, {}},
      {R"({"version":{"name":"1.21"},"description":{"text":"Salut"}})", true, {}, {}, {}},
      {"[1,2,3]", true, {}, {}, {}},
      {"\"texte\" \n\t ", true, {}, {}, {}},
      {"", false, {}, {}, {}},
      {"{", false, {}, {}, {}},
      {R"({"players":{}} x)", false, {}, {}, {}},
      {"{\"motd\":\"\xff\"}", false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto f = ping::read_status_fields(c.text);
    ASSERT_EQ(f.ok(), c.ok) << c.text;
    // A refused document has no fields to compare.
    if (!f) continue;
    EXPECT_EQ(f->players, c.players) << c.text;
    EXPECT_EQ(f->max, c.max) << c.text;
    EXPECT_EQ(f->favicon, c.favicon) << c.text;
  }
}

TEST(ServerStatusJson, KeysInOrderAndNulls) {
  // A default ServerStatus is the offline record. Its empty fields are written as null, not left
  // out, so the four keys are present in both cases.
  EXPECT_EQ(server_status_json(ServerStatus{}),
            R"({"online":false,"players":null,"max":null,"favicon":null})");
  EXPECT_EQ(server_status_json(ServerStatus{true, 3, 20, "data:image/png;base64,AA"}),
            R"({"online":true,"players":3,"max":20,"favicon":"data:image/png;base64,AA"})");
}

// Pings over real sockets, with a resolver pointed at a DNS server of the test's own.
class PingTest : public ::testing::Test {
 protected:
  StatusOptions options(const DnsServer* dns, std::chrono::milliseconds limit = 6000ms) {
    StatusOptions o;
    o.limit = limit;
    // The resolver gets a configuration file inside the sandbox, so the settings of the machine
    // running the tests play no part.
    o.dns.resolv_conf = box_.home() / "resolv.conf";
    test::write_file(o.dns.resolv_conf, "nameserver 127.0.0.1\n");
    // With no server of ours, one that nothing answers on: no query may be needed.
    o.dns.servers = dns ? dns->server() : "127.0.0.1:9";
    return o;
  }
  // What a client sends before it reads anything: the framed handshake, directly followed by the
  // status request 01 00.
  static std::string handshake(const std::string& host, std::uint16_t port) {
    return ping::frame_packet(ping::handshake_payload(host, port)) + bytes({0x01, 0x00});
  }

  test::HomeSandbox box_;
  const std::string status3_20_ = R"({"players":{"online":3,"max":20},"description":"x"})";
  const ServerStatus online3_20_{true, 3, 20, std::nullopt};
};

TEST_F(PingTest, AnIpAddressIsPingedDirectlyWithTheAddressInTheHandshake) {
  PingServer server(PingServer::response(status3_20_));
  DnsServer dns("unused", {});
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  // Blanks, tabs and the newline around the address are dropped; the handshake below must carry
  // the trimmed host.
  EXPECT_EQ(server_status(" \t" + address + "\t \n", options(&dns)), online3_20_);
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0], handshake("127.0.0.1", server.port()));
  // A DNS server was available to the ping, so an empty list means that none was needed.
  EXPECT_TRUE(dns.queries().empty());
}

TEST_F(PingTest, OnlyTheDefaultPortOfANameAsksForAnSrvRecord) {
  PingServer server(PingServer::response(status3_20_));
  // A record holds its type, priority, weight, port and target; type 33 is SRV. The port is the
  // one the local server was given, which only this record makes known to the ping.
  DnsServer dns("_minecraft._tcp.localhost", {{33, 0, 0, server.port(), "localhost."}});
  // Another port: straight to it, no query.
  EXPECT_EQ(server_status("localhost:" + std::to_string(server.port()), options(&dns)),
            online3_20_);
  EXPECT_TRUE(dns.queries().empty());
  // The default port, written or not: the record's target and port are used, while the
  // handshake keeps the address as typed. "localhost" may give ::1 first, where nothing
  // listens: the next address is tried.
  for (const char* typed : {"localhost", "localhost:25565"}) {
    EXPECT_EQ(server_status(typed, options(&dns)), online3_20_) << typed;
    EXPECT_EQ(server.received().back(), handshake("localhost", 25565)) << typed;
  }
  // One query for each of the two pings: the second does not reuse the first answer.
  EXPECT_EQ(dns.queries(),
            (std::vector<std::string>{"_minecraft._tcp.localhost", "_minecraft._tcp.localhost"}));
  // The handshake bytes for localhost, written out by hand.
  EXPECT_EQ(server.received().back(),
            bytes({0x13, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x09, 0x6C, 0x6F, 0x63,
                   0x61, 0x6C, 0x68, 0x6F, 0x73, 0x74, 0x63, 0xDD, 0x01, 0x01, 0x00}));
}

TEST_F(PingTest, TheLowestPriorityWinsAndTheFirstAmongEquals) {
  PingServer right(PingServer::response(status3_20_));
  PingServer wrong(PingServer::response(R"({"players":{"online":99,"max":99}})"));
  struct Case {
    std::vector<DnsServer::Record> records;
    const char* why;
  };
  // The wrong server answers with a valid status of 99 players, so choosing it changes the result.
  // The last case also writes the target without its final dot, which must work the same way.
  const Case cases[] = {
      {{{33, 10, 0, wrong.port(), "localhost."}, {33, 5, 100, right.port(), "localhost."}},
       "priority 5 before 10, whatever the weights"},
      {{{33, 5, 0, right.port(), "localhost."}, {33, 5, 100, wrong.port(), "localhost."}},
       "equal priorities: the first in the answer"},
      {{{1, 0, 0, 0, ""}, {33, 7, 0, right.port(), "localhost"}},
       "records of other types are skipped"},
  };
  for (const auto& c : cases) {
    DnsServer dns("_minecraft._tcp.mc.essai", c.records);
    EXPECT_EQ(server_status("mc.essai", options(&dns)), online3_20_) << c.why;
  }
  // Equal results would not reveal a first attempt at the wrong server, so its connections are
  // counted too.
  EXPECT_EQ(wrong.connections(), 0);
  // The server is told the name that was typed, not the target of the record.
  EXPECT_EQ(right.received().back(), handshake("mc.essai", 25565));
}

TEST_F(PingTest, FailuresAreTheOfflineRecord) {
  const ServerStatus offline;
  // A root target leaves no host to connect to.
  {
    DnsServer dns("_minecraft._tcp.mc.essai", {{33, 0, 0, 25565, "."}});
    EXPECT_EQ(server_status("mc.essai", options(&dns)), offline);
    // The query was made and answered, so the failure comes from the record and not from a lookup
    // that never happened.
    EXPECT_EQ(dns.queries().size(), 1u);
  }
  // No record: the name itself, which does not resolve.
  {
    DnsServer dns("other", {});
    EXPECT_EQ(server_status("nom-inconnu.invalid", options(&dns)), offline);
    EXPECT_EQ(dns.queries(), std::vector<std::string>{"_minecraft._tcp.nom-inconnu.invalid"});
  }
  EXPECT_EQ(server_status("", options(nullptr)), offline);
  // Port 0 survives the parsing of the address, so the failure comes at the connection.
  EXPECT_EQ(server_status("127.0.0.1:0", options(nullptr)), offline);
  // Replies that break off, run long or are not JSON.
  const std::string replies[] = {
      bytes({0x10, 0x00}) + PingServer::varint(ping::kMaxStatusText + 1),
      bytes({0x10, 0x00, 0x0A}) + "{}",
      PingServer::response(""),
      PingServer::response("pas du json"),
      bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
  };
  for (const auto& reply : replies) {
    PingServer server(reply);
    EXPECT_EQ(server_status("127.0.0.1:" + std::to_string(server.port()), options(nullptr)),
              offline);
  }
}

TEST_F(PingTest, AFullSizeStatusTextIsRead) {
  const std::string favicon = "data:image/png;base64," + std::string(1000, 'A');
  std::string text = R"({"favicon":")" + favicon + R"(","pad":")";
  // The 2 leaves room for the closing quote and brace, so the filler brings the text to exactly
  // the limit.
  text += std::string(ping::kMaxStatusText - text.size() - 2, 'x') + "\"}";
  ASSERT_EQ(text.size(), ping::kMaxStatusText);
  PingServer server(PingServer::response(text));
  // The status names no players, so the server is online with both counts empty.
  EXPECT_EQ(server_status("127.0.0.1:" + std::to_string(server.port()), options(nullptr)),
            (ServerStatus{true, std::nullopt, std::nullopt, favicon}));
}

TEST_F(PingTest, ASilentServerOrASilentDnsIsOfflineAtTheLimit) {
  const auto limit = 1500ms;
  // An empty reply stands for a server that accepts the connection and then says nothing.
  PingServer silent("");
  PingServer answering(PingServer::response(status3_20_));
  // The last argument makes this DNS server take the query without answering it.
  DnsServer silent_dns("_minecraft._tcp.localhost", {}, true);
  DnsServer dns("_minecraft._tcp.localhost", {{33, 0, 0, answering.port(), "localhost."}});
  const std::pair<std::string, const DnsServer*> cases[] = {
      {"127.0.0.1:" + std::to_string(silent.port()), &dns},
      {"localhost", &silent_dns},  // the game server would answer, but the query never does
  };
  for (const auto& [address, resolver] : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server_status(address, options(resolver, limit)), ServerStatus{}) << address;
    // Only the lower bound is checked: it shows that the ping waited for its limit instead of
    // failing early, and a slow machine cannot break it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, limit) << address;
  }
  // The connection was made, so the time ran out while waiting for the reply.
  EXPECT_EQ(silent.connections(), 1);
  EXPECT_EQ(answering.connections(), 0);
}

TEST_F(PingTest, TheProductionLimitIsSixSeconds) {
  DnsServer silent_dns("_minecraft._tcp.localhost", {}, true);
  const auto start = std::chrono::steady_clock::now();
  auto o = options(&silent_dns);
  // The fixture sets a limit of its own. Taking this one from a fresh StatusOptions ties the test
  // to the default, so a change there is noticed.
  o.limit = StatusOptions{}.limit;
  EXPECT_EQ(server_status("localhost", o), ServerStatus{});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 6s);
  // The upper bound is loose to allow for a busy machine.
  EXPECT_LT(took, 20s) << "the resolver's own retries must not outlive the limit";
}

}  // namespace
}  // namespace tavrin
