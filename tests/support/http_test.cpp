/*
 * Runs the HTTP client against a local test server and checks both what the caller gets back and
 * what the server logged. A test that needs a peer starts an HttpServer of its own, registers
 * paths on it, and then goes through one of three entries: send() reads a whole body whatever the
 * status, get_ok() also turns an error status into an error, and stream() hands chunks to a
 * callback. Failures arrive as an HttpError in the result, so the tests compare its exact message
 * and its flags, such as aborted and too_large. The message texts are part of the contract:
 * rewording one in the client breaks these tests.
 */
#include "support/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "fixtures/http_server.h"

namespace tavrin::http {
namespace {

using test::HttpServer;

TEST(HttpClient, GetReturnsStatusHeadersAndBody) {
  HttpServer server;
  // The path is registered without a query, yet the request for "/hello?x=1" must still match it;
  // the log keeps "x=1" apart from the path.
  server.serve("/hello", "hello world", 200, "text/plain");
  auto r = Client().send(Request::get(server.url("/hello?x=1")));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello world");
  EXPECT_EQ(r->header("content-type"), "text/plain");
  EXPECT_EQ(r->content_length(), 11u);
  EXPECT_EQ(server.requests().at(0).query, "x=1");
}

TEST(HttpClient, UserAgentOnlyWhenSet) {
  HttpServer server;
  server.serve("/", "");
  ASSERT_TRUE(Client().send(Request::get(server.url("/"))).ok());
  ASSERT_TRUE(Client({.user_agent = "Probe/1.0"}).send(Request::get(server.url("/"))).ok());
  // Both requests went to the same server, so the log holds them in sending order: entry 0 is the
  // default client, entry 1 the named one.
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  // nullopt means that no such header was sent at all, which differs from a header with an empty
  // value.
  EXPECT_EQ(log[0].header("User-Agent"), std::nullopt);
  EXPECT_EQ(log[1].header("User-Agent"), "Probe/1.0");
}

TEST(HttpClient, FollowsRedirectsAndReportsFinalUrl) {
  HttpServer server;
  server.redirect("/old", "/middle", 301);
  server.redirect("/middle", "/new", 302);
  server.serve("/new", "moved here");
  auto r = get_ok(Client(), server.url("/old"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->body, "moved here");
  // The effective URL is that of the last hop, /new, not the /old that was asked for. Two
  // redirects with different codes, 301 and 302, are crossed on the way.
  EXPECT_EQ(r->effective_url, server.url("/new"));
  EXPECT_EQ(server.count("/new"), 1u);
}

TEST(HttpClient, RefusesSchemesOtherThanHttp) {
  // The last two entries have no scheme at all: a bare host and the empty string must fail the
  // same way as a foreign scheme. No server is needed, since the request is refused before it has
  // a peer.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/",
                          "dict://127.0.0.1/", "127.0.0.1/x", ""}) {
    auto r = Client().send(Request::get(url));
    ASSERT_FALSE(r.ok()) << url;
    // This message carries no URL, unlike the redirect and status errors below.
    EXPECT_EQ(r.error().message, "builder error") << url;
  }
}

TEST(HttpClient, RefusesRedirectToAnotherScheme) {
  HttpServer server;
  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/"}) {
    server.redirect("/evil", target);
    auto r = Client().send(Request::get(server.url("/evil")));
    ASSERT_FALSE(r.ok()) << target;
    // The URL in the message is the one that redirected, not the refused target, which therefore
    // does not show up in the text.
    EXPECT_EQ(r.error().message, "error following redirect for url (" + server.url("/evil") + ")");
  }
}

TEST(HttpClient, RedirectLoopFails) {
  HttpServer server;
  // The path points at itself, so the chain has no natural end and the client has to give up by
  // itself. The caller sees the same message as for a refused scheme.
  server.redirect("/loop", "/loop");
  auto r = Client().send(Request::get(server.url("/loop")));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "error following redirect for url (" + server.url("/loop") + ")");
}

TEST(HttpClient, StatusErrorTexts) {
  struct Case {
    int status;
    const char* text;
  };
  HttpServer server;
  // The wording depends on the hundreds: 404 and 429 give "client error", 500 and 503 give "server
  // error". The code and its phrase follow in parentheses.
  for (auto [status, text] : {Case{404, "HTTP status client error (404 Not Found)"},
                              Case{429, "HTTP status client error (429 Too Many Requests)"},
                              Case{500, "HTTP status server error (500 Internal Server Error)"},
                              Case{503, "HTTP status server error (503 Service Unavailable)"}}) {
    std::string path = "/s" + std::to_string(status);
    server.serve(path, "{}", status, "application/json");
    auto r = get_ok(Client(), server.url(path));
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_EQ(r.error().message, std::string(text) + " for url (" + server.url(path) + ")");
    // The numeric status travels beside the text, so a caller can branch on it without parsing the
    // message.
    EXPECT_EQ(r.error().status, status);
    // send() reads any status as an answer.
    auto answered = Client().send(Request::get(server.url(path)));
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered->status, status);
  }
}

TEST(HttpClient, StatusErrorUsesStandardPhraseWhenNoneSent) {
  // status_error() is called directly on a hand-made Response, which allows an empty reason
  // without a server. Three steps show the order of choice: with no reason sent, 404 gets its
  // standard phrase; 499 has none and gets the placeholder; a reason that was sent is used as it
  // is, even for 499.
  Response r{.status = 404, .reason = "", .headers = {}, .body = {}, .effective_url = "http://h/x"};
  EXPECT_EQ(status_error(r).message,
            "HTTP status client error (404 Not Found) for url (http://h/x)");
  r.status = 499;
  EXPECT_EQ(status_error(r).message,
            "HTTP status client error (499 <unknown status code>) for url (http://h/x)");
  r.reason = "Gone Fishing";
  EXPECT_EQ(status_error(r).message,
            "HTTP status client error (499 Gone Fishing) for url (http://h/x)");
}

TEST(HttpClient, ConnectionRefusedIsASendingError) {
  std::string url;
  {
    // The inner scope ends the server before the request goes out. The URL has to be taken while
    // the server exists, because it holds the address that will then refuse the connection.
    HttpServer closed;
    url = closed.url("/x");
  }
  ClientOptions options;
  // Caps the wait at five seconds in case the connection attempt hangs instead of being refused at
  // once.
  options.connect_timeout_s = 5;
  auto r = Client(options).send(Request::get(url));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "error sending request for url (" + url + ")");
}

TEST(HttpClient, TruncatedBodyIsABodyError) {
  HttpServer server;
  // The server sends 1000 bytes of a body announced as 5000. The missing part must surface as an
  // error, not as a short but successful body.
  server.serve_truncated("/short", std::string(1000, 'a'), 5000);
  auto r = Client().send(Request::get(server.url("/short")));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "request or response body error");
}

TEST(HttpClient, StreamsChunksAfterHeaders) {
  HttpServer server;
  std::string body;
  // The letters repeat every 26 bytes while a chunk has 8192, which is 315 * 26 + 2. A lost or
  // swapped chunk therefore shifts the pattern by two letters and shows in the final comparison.
  for (int i = 0; i < 300000; ++i) body += static_cast<char>('a' + i % 26);
  server.serve_chunked("/big", body, 8192);
  std::string got;
  int chunks = 0;
  bool headers_first = false;
  auto r = Client().stream(
      Request::get(server.url("/big")),
      [&](std::string_view chunk) {
        got.append(chunk);
        ++chunks;
        return true;
      },
      [&](const Response& head) {
        // The chunk count is read at the moment the headers arrive, so zero proves the order. A
        // chunked answer announces no length, hence the empty content_length().
        headers_first = chunks == 0 && head.status == 200 && !head.content_length();
        return true;
      });
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(headers_first);
  // Only more than one call is required: the pieces handed to the callback need not match the
  // server's 8192-byte chunks.
  EXPECT_GT(chunks, 1);
  EXPECT_EQ(got, body);
  // Bytes given to the callback are not kept a second time in the response.
  EXPECT_TRUE(r->body.empty());
}

TEST(HttpClient, CallbacksCanStopTheTransfer) {
  HttpServer server;
  server.serve("/data", std::string(100000, 'x'));
  server.serve("/empty", "");
  // Returning false from a callback stops the transfer. The aborted flag lets the caller tell its
  // own stop from a network failure.
  auto by_data =
      Client().stream(Request::get(server.url("/data")), [](std::string_view) { return false; });
  ASSERT_FALSE(by_data.ok());
  EXPECT_TRUE(by_data.error().aborted);
  // An empty body still passes through the headers callback.
  bool called = false;
  // The headers callback assigns inside the negation: it records the call and returns false in one
  // expression. The data callback would have accepted everything, so the stop can come only from
  // the headers.
  auto by_head = Client().stream(
      Request::get(server.url("/empty")), [](std::string_view) { return true; },
      [&](const Response&) { return !(called = true); });
  ASSERT_FALSE(by_head.ok());
  EXPECT_TRUE(called);
  EXPECT_TRUE(by_head.error().aborted);
}

// A callback that throws (an allocation failure while it keeps a chunk) is inside libcurl's C
// frames: its transfer ends with a network error, and the client goes on serving.
TEST(HttpClient, ACallbackThatThrowsEndsOnlyItsTransfer) {
  HttpServer server;
  server.serve("/data", std::string(100000, 'x'));
  server.serve("/empty", "");
  // One client serves the whole table, so a transfer that damaged its state would make the
  // follow-up request of that round fail.
  const Client client;
  // Builds a function that runs later from the table. The path is captured by value because the
  // parameter is gone once the outer lambda returns; client and server outlive the table and are
  // held by reference.
  const auto throwing_headers = [&](const char* path) {
    return [&client, &server, path] {
      return client.stream(
          Request::get(server.url(path)), [](std::string_view) { return true; },
          [](const Response&) -> bool { throw std::bad_alloc(); });
    };
  };
  struct Case {
    const char* name;
    std::function<Result<Response, HttpError>()> run;
    const char* thrown;
  };
  const Case cases[] = {
      {"data",
       [&] {
         return client.stream(Request::get(server.url("/data")),
                              [](std::string_view) -> bool { throw std::bad_alloc(); });
       },
       "std::bad_alloc"},
      {"headers", throwing_headers("/data"), "std::bad_alloc"},
      {"headers of an empty body", throwing_headers("/empty"), "std::bad_alloc"},
      {"flow",
       [&] {
         // Uses Transfer directly to reach the callback form that returns a Flow instead of a
         // bool. The headers callback is left empty.
         Transfer t(client.options(), Request::get(server.url("/data")),
                    FlowDataFn([](std::string_view) -> Flow { throw std::runtime_error("plein"); }),
                    HeadersFn{});
         return t.perform();
       },
       "plein"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The optional stays empty if an exception escapes from run(), so the check after it stops the
    // test before an absent result is read.
    std::optional<Result<Response, HttpError>> r;
    EXPECT_NO_THROW(r.emplace(c.run()));
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->error().message, "request or response body error");
    // A throw is not a deliberate stop, so the flag stays false. The text of the exception goes
    // into detail while the message keeps its general wording.
    EXPECT_FALSE(r->error().aborted);
    EXPECT_NE(r->error().detail.find(c.thrown), std::string::npos) << r->error().detail;
    auto next = client.send(Request::get(server.url("/data")));
    ASSERT_TRUE(next.ok()) << next.error().message;
    EXPECT_EQ(next->body.size(), 100000u);
  }
}

TEST(HttpClient, AbortsAStalledBody) {
  HttpServer server;
  server.serve_stalled("/stall", "x");
  std::string got;
  auto start = std::chrono::steady_clock::now();
  ClientOptions options;
  // The server sends one byte and then goes silent; one second of that is enough to give up.
  options.low_speed_time_s = 1;
  auto r = Client(options).stream(Request::get(server.url("/stall")), [&](std::string_view c) {
    got.append(c);
    return true;
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "request or response body error");
  // The byte that came before the stall was still delivered, so a streaming caller can hold
  // partial data when the call fails.
  EXPECT_EQ(got, "x");
  // A wide margin over the one-second setting, to tolerate a slow machine while still catching a
  // client that hangs.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(HttpClient, BodiesAreBoundedBySize) {
  HttpServer server;
  server.serve("/exact", std::string(1000, 'a'));
  server.serve("/over", std::string(1001, 'a'));
  server.serve_chunked("/chunked", std::string(5000, 'a'), 100);
  server.serve_endless("/endless");
  struct Case {
    const char* path;
    bool taken;
  };
  // The limit is inclusive: 1000 bytes pass and 1001 fail. The chunked and endless bodies announce
  // no length, so their size shows only as the bytes arrive.
  for (auto [path, taken] : {Case{"/exact", true}, Case{"/over", false}, Case{"/chunked", false},
                             Case{"/endless", false}}) {
    auto r = Client().send(Request::get(server.url(path), 1000));
    ASSERT_EQ(r.ok(), taken) << path;
    if (taken) {
      EXPECT_EQ(r->body, std::string(1000, 'a'));
      continue;
    }
    EXPECT_TRUE(r.error().too_large) << path;
    EXPECT_EQ(r.error().message,
              "response body larger than 1000 bytes for url (" + server.url(path) + ")");
  }
  // Without a limit of the request's own, the client's applies to a body read whole; a
  // streamed body has none unless the request names one.
  ClientOptions small;
  small.max_body = 4096;
  auto by_client = Client(small).send(Request::get(server.url("/endless")));
  ASSERT_FALSE(by_client.ok());
  EXPECT_TRUE(by_client.error().too_large);
  // The body has 5000 bytes, one more than this limit.
  auto by_get_ok = get_ok(Client(), server.url("/chunked"), 4999);
  ASSERT_FALSE(by_get_ok.ok());
  EXPECT_TRUE(by_get_ok.error().too_large);
  std::size_t streamed = 0;
  // The client's limit of 4096 is below the 5000 bytes sent, and still the stream runs to its end.
  auto stream = Client(small).stream(Request::get(server.url("/chunked")), [&](std::string_view c) {
    streamed += c.size();
    return true;
  });
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ(streamed, 5000u);
  streamed = 0;
  auto bounded_stream =
      Client().stream(Request::get(server.url("/endless"), 100000), [&](std::string_view c) {
        streamed += c.size();
        return true;
      });
  ASSERT_FALSE(bounded_stream.ok());
  EXPECT_TRUE(bounded_stream.error().too_large);
  // The callback is not handed bytes beyond the limit, even though the transfer then fails.
  EXPECT_LE(streamed, 100000u);
}

TEST(HttpClient, DefaultBoundOfABodyReadWhole) {
  HttpServer server;
  // 32u << 20 is 33554432, the default limit; the extra byte makes this the smallest body that
  // must be refused.
  server.serve("/huge", std::string((32u << 20) + 1, 'h'));
  auto r = Client().send(Request::get(server.url("/huge")));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().too_large);
  EXPECT_EQ(r.error().message,
            "response body larger than 33554432 bytes for url (" + server.url("/huge") + ")");
}

TEST(HttpClient, ErrorStatusKeepsTheStartOfALongBody) {
  HttpServer server;
  server.on("*", "/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 410;
    res.set_content(std::string(10000, 'g'), "text/plain");
  });
  // With an error status, a body over the limit is cut and not refused: 100 of the 10000 bytes are
  // kept and the call succeeds.
  auto answered = Client().send(Request::get(server.url("/gone"), 100));
  ASSERT_TRUE(answered.ok()) << answered.error().message;
  EXPECT_EQ(answered->status, 410);
  EXPECT_EQ(answered->body, std::string(100, 'g'));
  // get_ok() reports the status here, not the size, so the long body does not hide the 410.
  auto checked = get_ok(Client(), server.url("/gone"), 100);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message,
            "HTTP status client error (410 Gone) for url (" + server.url("/gone") + ")");
}

TEST(HttpClient, TricklingServersAreCutOff) {
  // One byte every 50 ms for a minute: never silent, but far below any real line.
  HttpServer server;
  server.serve_trickle("/trickle", 1200, std::chrono::milliseconds(50));
  ClientOptions deadline;
  deadline.deadline_s = 1;
  auto whole = Client(deadline).send(Request::get(server.url("/trickle")));
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().message, "request or response body error");
  // A streamed body has no deadline, but the minimum average speed over the window.
  ClientOptions window;
  // At 20 bytes a second the line is not silent, so a timer that restarts with each byte would not
  // fire. The speed averaged over two seconds has to end it.
  window.low_speed_time_s = 2;
  std::size_t got = 0;
  auto streamed =
      Client(window).stream(Request::get(server.url("/trickle")), [&](std::string_view c) {
        got += c.size();
        return true;
      });
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().message, "request or response body error");
  // Fewer than the full 1200 bytes proves that the cut came before the server was done.
  EXPECT_LT(got, 1200u);
}

TEST(HttpClient, PostsBodyWithItsContentTypeAndBearer) {
  HttpServer server;
  server.serve("/api", "ok");
  auto req = Request::post(server.url("/api"), R"({"a":1})", "application/json");
  req.bearer = "tok123";
  auto r = Client().send(req);
  ASSERT_TRUE(r.ok()) << r.error().message;
  Request raw;
  raw.method = "PUT";
  raw.url = server.url("/api");
  // The length is explicit because the text starts with a zero byte: built from the bare literal,
  // the string would be empty. One zero and six letters make 7.
  raw.body = std::string("\0binary", 7);
  ASSERT_TRUE(Client().send(raw).ok());
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].body, R"({"a":1})");
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  EXPECT_EQ(log[0].header("Authorization"), "Bearer tok123");
  EXPECT_EQ(log[1].method, "PUT");
  EXPECT_EQ(log[1].body, std::string("\0binary", 7));
  // No content type of libcurl's own invention.
  EXPECT_EQ(log[1].header("Content-Type"), std::nullopt);
}

TEST(HttpClient, SendsMultipartParts) {
  HttpServer server;
  server.serve("/upload", "ok");
  Request req;
  req.method = "POST";
  req.url = server.url("/upload");
  // The members are name, content, file name and content type. A plain form field leaves the last
  // two unset; the file content has a zero byte inside, so its length of 6 is given.
  req.multipart = {{"variant", "slim", std::nullopt, std::nullopt},
                   {"file", std::string("\x89PNG\0\1", 6), "skin.png", "image/png"}};
  auto r = Client().send(req);
  ASSERT_TRUE(r.ok()) << r.error().message;
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  // The boundary is chosen at sending time, so only the prefix before it can be compared.
  EXPECT_NE(log[0].header("Content-Type").value_or("").find("multipart/form-data; boundary="),
            std::string::npos);
  ASSERT_EQ(log[0].parts.size(), 2u);
  // Parts are told apart by name, so their order in the log does not matter.
  for (const auto& p : log[0].parts) {
    if (p.name == "variant") {
      EXPECT_EQ(p.content, "slim");
      EXPECT_EQ(p.filename, "");
    } else {
      EXPECT_EQ(p.name, "file");
      EXPECT_EQ(p.filename, "skin.png");
      EXPECT_EQ(p.content_type, "image/png");
      EXPECT_EQ(p.content, std::string("\x89PNG\0\1", 6));
    }
  }
}

TEST(HttpClient, ClientIsUsableFromManyThreads) {
  HttpServer server;
  server.serve("/x", "y");
  // A single client is shared by the eight threads without a lock around it.
  Client client;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j)
        if (auto r = get_ok(client, server.url("/x")); r.ok() && r->body == "y") ++ok;
    });
  // The threads use the client, the server and the counter by reference, so they must end before
  // those go away and before the count is read: 8 threads * 5 requests = 40.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 40);
}

}  // namespace
}  // namespace tavrin::http
