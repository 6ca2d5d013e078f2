// The engine's code that libcurl calls back (headers, body) lets nothing be thrown through
// libcurl's C frames: an allocation that fails there ends the attempt as a network failure.
//
// This test program's allocations can be made to fail: those above a size, on one thread, while
// armed. Every other test of the program leaves it unarmed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <string>

#include "app/http_client.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "game/download/download.h"
#include "game/download/target_registry.h"

namespace {
thread_local std::size_t fail_above = std::numeric_limits<std::size_t>::max();

void* allocate(std::size_t n) {
  if (n > fail_above) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace tavrin {
namespace {

namespace fs = std::filesystem;

TEST(DownloadCallbacks, AllocationFailureInTheHeaderCallbackIsANetworkError) {
  // An error status's text names the URL; with a URL of 4,000 characters that text is the only
  // allocation of the whole download larger than the URL by more than 16 bytes, and it is made
  // while libcurl hands over the headers.
  test::HomeSandbox sandbox;
  test::HttpServer server;
  const std::string path = "/" + std::string(4000, 'u');
  server.serve(path, "gone", 404);
  const http::Client client = launcher_http_client();
  TargetRegistry targets;
  const Download job{3, std::nullopt, server.url(path), sandbox.home() / "lib.jar"};
  Outcome<void> r = fail(Error::no_update());
  fail_above = job.url.size() + 16;
  EXPECT_NO_THROW(r = download_file({client, targets}, job));
  fail_above = std::numeric_limits<std::size_t>::max();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::network("request or response body error"));
  EXPECT_EQ(server.count(path), 3u);  // retried like any network failure
  EXPECT_FALSE(fs::exists(job.path));
}

}  // namespace
}  // namespace tavrin
