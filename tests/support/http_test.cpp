#include "support/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "fixtures/french_locale.h"
#include "fixtures/http_server.h"

namespace tavrin::http {
namespace {

using test::HttpServer;

TEST(HttpClient, GetReturnsStatusHeadersAndBody) {
  HttpServer server;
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
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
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
  EXPECT_EQ(r->effective_url, server.url("/new"));
  EXPECT_EQ(server.count("/new"), 1u);
}

TEST(HttpClient, RefusesSchemesOtherThanHttp) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/",
                          "dict://127.0.0.1/", "127.0.0.1/x", ""}) {
    auto r = Client().send(Request::get(url));
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error().message, "builder error") << url;
  }
}

TEST(HttpClient, RefusesRedirectToAnotherScheme) {
  HttpServer server;
  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/"}) {
    server.redirect("/evil", target);
    auto r = Client().send(Request::get(server.url("/evil")));
    ASSERT_FALSE(r.ok()) << target;
    EXPECT_EQ(r.error().message, "error following redirect for url (" + server.url("/evil") + ")");
  }
}

TEST(HttpClient, RedirectLoopFails) {
  HttpServer server;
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
  for (auto [status, text] : {Case{404, "HTTP status client error (404 Not Found)"},
                              Case{429, "HTTP status client error (429 Too Many Requests)"},
                              Case{500, "HTTP status server error (500 Internal Server Error)"},
                              Case{503, "HTTP status server error (503 Service Unavailable)"}}) {
    std::string path = "/s" + std::to_string(status);
    server.serve(path, "{}", status, "application/json");
    auto r = get_ok(Client(), server.url(path));
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_EQ(r.error().message, std::string(text) + " for url (" + server.url(path) + ")");
    EXPECT_EQ(r.error().status, status);
    // send() reads any status as an answer.
    auto answered = Client().send(Request::get(server.url(path)));
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered->status, status);
  }
}

TEST(HttpClient, StatusErrorUsesStandardPhraseWhenNoneSent) {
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
    HttpServer closed;
    url = closed.url("/x");
  }
  ClientOptions options;
  options.connect_timeout_s = 5;
  auto r = Client(options).send(Request::get(url));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "error sending request for url (" + url + ")");
}

TEST(HttpClient, TruncatedBodyIsABodyError) {
  HttpServer server;
  server.serve_truncated("/short", std::string(1000, 'a'), 5000);
  auto r = Client().send(Request::get(server.url("/short")));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "request or response body error");
}

TEST(HttpClient, StreamsChunksAfterHeaders) {
  HttpServer server;
  std::string body;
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
        headers_first = chunks == 0 && head.status == 200 && !head.content_length();
        return true;
      });
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_TRUE(headers_first);
  EXPECT_GT(chunks, 1);
  EXPECT_EQ(got, body);
  EXPECT_TRUE(r->body.empty());
}

TEST(HttpClient, CallbacksCanStopTheTransfer) {
  HttpServer server;
  server.serve("/data", std::string(100000, 'x'));
  server.serve("/empty", "");
  auto by_data =
      Client().stream(Request::get(server.url("/data")), [](std::string_view) { return false; });
  ASSERT_FALSE(by_data.ok());
  EXPECT_TRUE(by_data.error().aborted);
  // An empty body still passes through the headers callback.
  bool called = false;
  auto by_head = Client().stream(
      Request::get(server.url("/empty")), [](std::string_view) { return true; },
      [&](const Response&) { return !(called = true); });
  ASSERT_FALSE(by_head.ok());
  EXPECT_TRUE(called);
  EXPECT_TRUE(by_head.error().aborted);
}

TEST(HttpClient, AbortsAStalledBody) {
  HttpServer server;
  server.serve_stalled("/stall", "x");
  std::string got;
  auto start = std::chrono::steady_clock::now();
  ClientOptions options;
  options.low_speed_time_s = 1;
  auto r = Client(options).stream(Request::get(server.url("/stall")), [&](std::string_view c) {
    got.append(c);
    return true;
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "request or response body error");
  EXPECT_EQ(got, "x");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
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
  req.multipart = {{"variant", "slim", std::nullopt, std::nullopt},
                   {"file", std::string("\x89PNG\0\1", 6), "skin.png", "image/png"}};
  auto r = Client().send(req);
  ASSERT_TRUE(r.ok()) << r.error().message;
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].header("Content-Type").value_or("").find("multipart/form-data; boundary="),
            std::string::npos);
  ASSERT_EQ(log[0].parts.size(), 2u);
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
  Client client;
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int j = 0; j < 5; ++j)
        if (auto r = get_ok(client, server.url("/x")); r.ok() && r->body == "y") ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 40);
}

TEST(HttpEncoding, FormEncode) {
  EXPECT_EQ(form_encode({}), "");
  EXPECT_EQ(form_encode({{"a", "b"}, {"empty", ""}}), "a=b&empty=");
  EXPECT_EQ(form_encode({{"q", " &=/[\""}}), "q=+%26%3D%2F%5B%22");
  EXPECT_EQ(form_encode({{"k", "Az09*-._~é"}}), "k=Az09*-._%7E%C3%A9");
  EXPECT_EQ(form_encode({{"loaders", R"(["fabric"])"}, {"game_versions", R"(["1.21.1"])"}}),
            "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.1%22%5D");
}

TEST(HttpEncoding, PercentEncodeAndDecode) {
  struct Case {
    const char* raw;
    const char* encoded;
  };
  for (auto [raw, encoded] :
       {Case{"", ""}, Case{"abc-._~XYZ019", "abc-._~XYZ019"}, Case{"a/b?c#d", "a%2Fb%3Fc%23d"},
        Case{"sp ace+", "sp%20ace%2B"}, Case{"\xff\x01", "%FF%01"}}) {
    EXPECT_EQ(percent_encode(raw), encoded) << raw;
    EXPECT_EQ(percent_decode(encoded), std::string(raw)) << encoded;
  }
  EXPECT_EQ(percent_decode("a+b"), "a+b");
  EXPECT_EQ(percent_decode("a+b%2b", true), "a b+");
  EXPECT_EQ(percent_decode("%zz"), std::nullopt);
  EXPECT_EQ(percent_decode("abc%4"), std::nullopt);
  EXPECT_EQ(percent_decode("%"), std::nullopt);
}

// In a single-byte French locale the C library counts bytes such as 0xC3 and 0xE9 as letters;
// the encoders must keep to ASCII whatever the locale.
TEST(HttpEncoding, EncodersIgnoreTheLocale) {
  const std::string every_byte = [] {
    std::string s;
    for (int b = 1; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }();
  auto encode = [&] {
    return std::vector<std::string>{form_encode({{"k", "Éé à ç"}, {"all", every_byte}}),
                                    percent_encode("Éé à ç"), percent_encode(every_byte),
                                    *percent_decode("%C3%A9+%E9", true)};
  };
  const auto in_c = encode();
  EXPECT_EQ(in_c[0].substr(0, 30), "k=%C3%89%C3%A9+%C3%A0+%C3%A7&a");
  EXPECT_EQ(in_c[1], "%C3%89%C3%A9%20%C3%A0%20%C3%A7");
  // Exactly the 66 unreserved ASCII bytes stay as they are.
  EXPECT_EQ(in_c[2].size(), 66 + 3 * (255 - 66));
  for (const char* name : test::kFrenchLocales) {
    test::FrenchLocale french(name);
    ASSERT_TRUE(french.active()) << french.error();
    EXPECT_EQ(encode(), in_c) << name;
    EXPECT_TRUE(is_http_url("HTTPS://a")) << name;
  }
}

TEST(HttpEncoding, IsHttpUrl) {
  struct Case {
    const char* url;
    bool http;
  };
  for (auto [url, http] :
       {Case{"http://a/b", true}, Case{"HTTPS://a", true}, Case{"https://a", true},
        Case{"file:///etc", false}, Case{"ftp://a", false}, Case{"http:a", false},
        Case{"httpx://a", false}, Case{"", false}, Case{"//a/b", false},
        Case{"javascript:alert(1)", false}}) {
    EXPECT_EQ(is_http_url(url), http) << url;
  }
}

}  // namespace
}  // namespace tavrin::http
