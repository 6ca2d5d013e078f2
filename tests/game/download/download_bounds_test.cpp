// How long a download may take: one attempt, and a job waiting for another download of its
// target.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/eventually.h"
#include "game/download/download_fixture.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kWaitedTooLong = "timed out waiting for another download of the file for url (";

class DownloadBoundsTest : public test::DownloadTest {
 protected:
  Download job(const std::string& path, const fs::path& target,
               std::optional<std::uint64_t> size = 3) const {
    return test::job(server, path, target, size);
  }

  // Outcome of a batch run on its own thread, and whether it came back by `limit` (the held
  // bodies are let go then in any case, so that a batch that would wait for them still ends).
  struct Ended {
    bool in_time = false;
    Outcome<void> outcome = fail(Error::no_update());
  };
  Ended run_until(const Downloader& d, std::vector<Download> jobs, std::chrono::seconds limit) {
    Ended e;
    std::atomic<bool> done{false};
    std::thread t([&] {
      e.outcome = download_all(d, std::move(jobs), {});
      done = true;
    });
    e.in_time = test::eventually([&] { return done.load(); }, limit);
    server.release_stalled();
    t.join();
    return e;
  }
};

TEST(DownloadTimeBound, GrowsWithTheSizeOrTheCeiling) {
  const DownloadTimeBound bound;  // the launcher's own
  struct Case {
    const char* name;
    Download job;
    std::chrono::milliseconds expected;
  };
  const auto max = std::numeric_limits<std::uint64_t>::max();
  for (const auto& c : {
           Case{"known size", {3u << 20, {}, "", "", false, 64u << 20}, 60s + 192s},
           Case{"own ceiling", {std::nullopt, {}, "", "", false, 64u << 20}, 60s + 4096s},
           Case{"general ceiling", {std::nullopt, {}, "", ""}, 60s + 32768s},
           Case{"empty file", {0, {}, "", ""}, 60s},
           // An absurd size from outside gives a bound that means nothing, not an overflow.
           Case{"largest size", {max, {}, "", ""}, std::chrono::milliseconds(1'000'000'000'000)},
       })
    EXPECT_EQ(bound.attempt(c.job), c.expected) << c.name;
  const DownloadTimeBound none{0ms, max};
  EXPECT_EQ(none.attempt({0, {}, "", ""}), 1ms);  // never 0, which libcurl takes for no bound
}

TEST_F(DownloadBoundsTest, DripAboveTheLowSpeedRuleFailsWithinTheAttemptBound) {
  // 60 bytes every 100 ms: 600 B/s, which the low-speed rule lets through. The job has no
  // size; its ceiling of 8 KiB at 8 KiB/s gives each attempt 1.5 s, the drip needs 6.8 s.
  constexpr std::size_t kBody = 4096;
  server.on("*", "/drip", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [](std::size_t offset, httplib::DataSink& sink) {
                                       if (offset >= kBody) {
                                         sink.done();
                                         return true;
                                       }
                                       std::this_thread::sleep_for(100ms);
                                       return sink.write(std::string(60, 'd').data(), 60);
                                     });
  });
  const Downloader quick{client, targets, {500ms, 8 << 10}};
  const fs::path target = dir / "libraries" / "drip.jar";
  const auto start = std::chrono::steady_clock::now();
  auto r = download_file(
      quick, Download{std::nullopt, std::nullopt, server.url("/drip"), target, false, 8 << 10});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::network("request or response body error"));
  EXPECT_EQ(server.count("/drip"), 3u);  // retried like any network failure
  EXPECT_LT(took, 15s);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(DownloadBoundsTest, JobWaitingForAnotherBatchsTargetEndsWithinItsBound) {
  // One batch has the target and its server holds the body back; a second batch's job for the
  // same target may wait as long as its own three attempts could take, 3 x 0.5 s.
  server.serve_held("/held.jar", "abc");
  const fs::path target = dir / "libraries" / "held.jar";
  Outcome<void> holder = fail(Error::no_update());
  std::thread a([&] { holder = download_all(downloader, {job("/held.jar", target)}, {}); });
  ASSERT_TRUE(server.wait_for_requests(1));
  const Downloader quick{client, targets, {500ms, 1 << 20}};
  Ended waiter = run_until(quick, {job("/held.jar", target)}, 30s);
  a.join();
  EXPECT_TRUE(waiter.in_time);
  ASSERT_FALSE(waiter.outcome.ok());
  EXPECT_EQ(waiter.outcome.error(), Error::network(kWaitedTooLong + server.url("/held.jar") + ")"));
  // The holder is not disturbed.
  ASSERT_TRUE(holder.ok()) << holder.error().debug();
  EXPECT_EQ(server.count("/held.jar"), 1u);
  EXPECT_EQ(test::read_file(target), "abc");
}

TEST_F(DownloadBoundsTest, WaitingJobsTakeTheirBatchsTransferSlots) {
  // A first batch holds 16 targets on its 16 transfers. A second batch that wants the same 16
  // and one more has all its slots waiting: it takes no further job, and a thread of it does
  // not pile up the waiting jobs of the whole list.
  std::vector<Download> held;
  for (int i = 0; i < 16; ++i) {
    const std::string path = "/held/" + std::to_string(i);
    server.serve_held(path, "abc");
    held.push_back(job(path, dir / "held" / std::to_string(i)));
  }
  server.serve("/free", "abc");
  Outcome<void> holder = fail(Error::no_update());
  std::thread a([&] { holder = download_all(downloader, held, {}); });
  ASSERT_TRUE(server.wait_for_requests(16));
  std::vector<Download> wanted = held;
  wanted.push_back(job("/free", dir / "free"));
  const Downloader quick{client, targets, {500ms, 1 << 20}};
  Ended waiter = run_until(quick, wanted, 30s);
  a.join();
  EXPECT_TRUE(waiter.in_time);
  ASSERT_FALSE(waiter.outcome.ok());
  EXPECT_EQ(waiter.outcome.error().kind(), Error::Kind::Network);
  EXPECT_EQ(server.count("/free"), 0u);
  ASSERT_TRUE(holder.ok()) << holder.error().debug();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(test::read_file(dir / "held" / std::to_string(i)), "abc");
}

}  // namespace
}  // namespace tavrin
