/*
 * Runs downloads against a loopback HTTP server and judges them by the returned outcome, the
 * requests the server counted and the files left on disk. A test registers its replies first,
 * builds jobs whose URLs point at that server, then runs download_file for one job or download_all
 * for a batch. Batch tests can pass a ProgressLog, whose (done, total) pairs are checked against
 * the files installed. The usual body is the three bytes "abc", so size 3 and the two digest
 * constants describe good content, and several failures come from changing one of them. Tests with
 * two batches start the second only after the server has seen the first one's request.
 */
#include "game/download/download.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/http_client.h"
#include "build_settings.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "game/download/download_fixture.h"
#include "game/download/install_progress.h"
#include "game/download/target_registry.h"
#include "support/connection_pool.h"
#include "support/crypto.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::DownloadTest;
using test::HttpServer;
using test::job;
using test::read_file;
using test::write_file;

// Digests of the body "abc". They must stay in lower case with nothing added, because the
// comparison is exact: the same digest in capitals counts as corrupted content.
const char* kAbcSha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
const char* kAbcSha512 =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feeb"
    "bd454d"
    "4423643ce80e2a9ac94fa54ca49f";

// Permission bits of a file, with the file type masked off, so a regular file of 0100640 gives
// 0640. A path that cannot be examined gives 0, which matches none of the modes expected below, so
// a missing file shows up as a failed comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Keeps the progress calls of a run in the order they came. The vector has no lock, so it relies
// on calls that do not overlap, and the tests read it only after the batch has returned.
struct ProgressLog {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  ProgressFn fn() {
    // The callback holds a pointer to this log, so the log must outlive the download and must not
    // be moved in the meantime.
    return [this](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); };
  }
};

TEST(DownloadHasherTest, KnownDigestsAndExactComparison) {
  struct Case {
    FileHash::Kind kind;
    std::string input;
    std::string hex;
  };
  for (const auto& c :
       {Case{FileHash::Kind::Sha1, "abc", kAbcSha1},
        Case{FileHash::Kind::Sha512, "abc", kAbcSha512},
        Case{FileHash::Kind::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"}}) {
    DownloadHasher fed_in_pieces(c.kind);
    // One byte per update: "abc" takes three calls and must give the same digest as one call with
    // the whole text. The empty input takes no call at all, which checks the digest of a hasher
    // that was never fed.
    for (char ch : c.input) hasher_update(fed_in_pieces, std::string_view(&ch, 1));
    EXPECT_TRUE(hasher_matches(fed_in_pieces, c.hex)) << c.input;
    DownloadHasher upper(c.kind);
    hasher_update(upper, c.input);
    std::string up = c.hex;
    // The cast to unsigned char is what toupper requires: a negative char value would be undefined
    // behaviour.
    for (auto& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(hasher_matches(upper, up));
    DownloadHasher padded(c.kind);
    hasher_update(padded, c.input);
    EXPECT_FALSE(hasher_matches(padded, c.hex + " "));
  }
  // The explicit length keeps the string at four bytes; read as a plain C string it would end at
  // its first byte, which is zero. The bytes check that a leading zero digit is kept (0x0f gives
  // "0f") and that a byte above 0x7f is not widened as a negative number.
  EXPECT_EQ(hex_lower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(hex_lower(""), "");
}

TEST(DownloadPaths, PartFileSitsBesideTheTarget) {
  // The suffix is added to the name, not put in place of the extension. A path ending in a slash
  // has an empty file name, so its temporary file is a plain ".part" inside that folder.
  EXPECT_EQ(part_path("/a/b/client.jar"), fs::path("/a/b/client.jar.part"));
  EXPECT_EQ(part_path("/a/b/"), fs::path("/a/b/.part"));
  EXPECT_EQ(part_path("x"), fs::path("x.part"));
}

TEST(LauncherClient, SendsTheLauncherUserAgent) {
  HttpServer server;
  server.serve("/ua", "");
  // The header is checked as the server received it, so this covers what the client really sends
  // and not just its options.
  ASSERT_TRUE(http::get_ok(launcher_http_client(), server.url("/ua")).ok());
  EXPECT_EQ(server.requests().at(0).header("User-Agent"),
            std::string("TavrinLauncher/") + settings::kVersion + " (+" + settings::kSiteUrl + ")");
}

TEST_F(DownloadTest, DownloadsAndChecksSizeAndDigest) {
  server.serve("/abc", "abc");
  server.serve_chunked("/chunked", "abc", 1);
  struct Case {
    const char* path;
    std::optional<std::uint64_t> size;
    std::optional<FileHash> hash;
  };
  for (const auto& c : {Case{"/abc", 3, FileHash::sha1(kAbcSha1)},
                        Case{"/abc", std::nullopt, FileHash::sha512(kAbcSha512)},
                        Case{"/abc", std::nullopt, std::nullopt},
                        Case{"/chunked", 3, FileHash::sha512(kAbcSha512)}}) {
    fs::path target = dir / "sub" / "deeper" / "file.bin";
    // Each case must start without the file. Left in place, the "abc" of the case before would be
    // accepted by the skip check and the next case would pass without a transfer.
    fs::remove_all(dir);
    auto r = download_file(downloader, job(server, c.path, target, c.size, c.hash));
    ASSERT_TRUE(r.ok()) << r.error().debug();
    EXPECT_EQ(read_file(target), "abc");
    EXPECT_FALSE(fs::exists(part_path(target)));
  }
}

TEST_F(DownloadTest, SkipRulesMakeNoRequest) {
  server.serve("/f", "abc");
  struct Case {
    const char* name;
    std::string existing;
    std::optional<std::uint64_t> size;
    std::optional<FileHash> hash;
    bool downloads;
  };
  for (const auto& c : {
           // Right length counts as installed whatever the content.
           Case{"size matches, content damaged", "xyz", 3, FileHash::sha1(kAbcSha1), false},
           Case{"size differs", "abcd", 3, FileHash::sha1(kAbcSha1), true},
           Case{"hash matches, no size", "abc", std::nullopt, FileHash::sha1(kAbcSha1), false},
           Case{"hash differs, no size", "xyz", std::nullopt, FileHash::sha512(kAbcSha512), true},
           Case{"neither, file exists", "anything", std::nullopt, std::nullopt, false},
       }) {
    // The case name doubles as the file name, so no case sees the file another one left.
    fs::path target = dir / c.name;
    write_file(target, c.existing);
    // The server's log grows over the whole loop, so each case counts only the requests added
    // since this point.
    std::size_t before = server.requests().size();
    auto r = download_file(downloader, job(server, "/f", target, c.size, c.hash));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().debug();
    EXPECT_EQ(server.requests().size() - before, c.downloads ? 1u : 0u) << c.name;
    EXPECT_EQ(read_file(target), c.downloads ? "abc" : c.existing) << c.name;
  }
}

TEST_F(DownloadTest, UnreadableExistingTargetFailsBeforeAnyRequest) {
  server.serve("/f", "abc");
  fs::path target = dir / "is-a-folder";
  fs::create_directories(target);
  // With a digest and no size, the skip check has to read what is already at the target. A folder
  // cannot be read as a file, and that failure ends the job as a disk error instead of being taken
  // for "not installed".
  auto r =
      download_file(downloader, job(server, "/f", target, std::nullopt, FileHash::sha1(kAbcSha1)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Io);
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(DownloadTest, TargetFolderIsMadeBeforeAnyRequest) {
  fs::create_directories(dir);
  write_file(dir / "blocker", "a file where a folder should be");
  struct Case {
    const char* name;
    fs::path target;
    std::size_t requests;
    std::string message;
  };
  // message() puts a French prefix before the detail text; other tests compare the Error built
  // from the detail alone.
  const std::string not_found =
      "Erreur réseau : HTTP status client error (404 Not Found) for url (" +
      server.url("/missing") + ")";
  // The request counts show where each job stopped: 0 when the parent folder cannot be made, 3
  // when the folder was made and the 404 then used up the three attempts.
  for (const auto& c : {
           Case{"file as the parent", dir / "blocker" / "x.jar", 0,
                "Erreur disque : Not a directory (os error 20)"},
           Case{"file higher up", dir / "blocker" / "sub" / "x.jar", 0,
                "Erreur disque : Not a directory (os error 20)"},
           // The folder is there although nothing was received.
           Case{"missing folders", dir / "made" / "deeper" / "x.jar", 3, not_found},
       }) {
    std::size_t before = server.requests().size();
    auto r = download_file(downloader, job(server, "/missing", c.target, 3));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().message(), c.message) << c.name;
    EXPECT_EQ(server.requests().size() - before, c.requests) << c.name;
  }
  EXPECT_TRUE(fs::is_directory(dir / "made" / "deeper"));
  EXPECT_EQ(read_file(dir / "blocker"), "a file where a folder should be");
}

TEST_F(DownloadTest, DiskFailureComesBeforeWhatTheTransferMetLater) {
  // The temporary file cannot be made (a folder holds its name); what the transfer meets after
  // the status does not hide it, while a failing status comes before the file.
  server.serve_truncated("/cut", "abc", 100);
  // Either body would fail a job of size 3 by itself: /cut breaks off early, a network error, and
  // these six bytes run past the size, which is corrupted content. Seeing the disk error instead
  // proves which failure is reported first.
  server.serve("/long", "abcdef");
  struct Case {
    const char* path;
    std::string message;
  };
  for (const auto& c : {
           Case{"/cut", "Erreur disque : Is a directory (os error 21)"},
           Case{"/long", "Erreur disque : Is a directory (os error 21)"},
           Case{"/missing", "Erreur réseau : HTTP status client error (404 Not Found) for url (" +
                                server.url("/missing") + ")"},
       }) {
    const fs::path target = dir / "blocked" / c.path;
    fs::create_directories(part_path(target));
    std::size_t before = server.count(c.path);
    auto r = download_file(downloader, job(server, c.path, target, 3));
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message(), c.message) << c.path;
    // A disk failure does not end the job early: it takes the same three attempts as the 404.
    EXPECT_EQ(server.count(c.path) - before, 3u) << c.path;
    EXPECT_FALSE(fs::exists(target)) << c.path;
  }
}

TEST_F(DownloadTest, ErrorStatusThreeTimesIsANetworkError) {
  fs::path target = dir / "missing.jar";
  auto r = download_file(downloader, job(server, "/missing", target, 3));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::network("HTTP status client error (404 Not Found) for url (" +
                                      server.url("/missing") + ")"));
  EXPECT_EQ(server.count("/missing"), 3u);
  EXPECT_FALSE(fs::exists(target));
  // The status is refused before the temporary file is created, so there is nothing to clean up or
  // keep.
  EXPECT_FALSE(fs::exists(part_path(target)));
}

TEST_F(DownloadTest, BadContentIsCorruptedAndLeavesNoPartFile) {
  server.serve("/abc", "abc");
  struct Case {
    const char* name;
    std::optional<std::uint64_t> size;
    std::optional<FileHash> hash;
  };
  // The right digest in the wrong case. The body is good, but the exact comparison refuses it.
  std::string upper = kAbcSha1;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The body has 3 bytes, so an expected size of 4 is one short and 2 is one over. The other two
  // cases have an acceptable length and fail on the digest alone.
  for (const auto& c :
       {Case{"one byte short", 4, std::nullopt}, Case{"one byte long", 2, std::nullopt},
        Case{"upper-case digest", 3, FileHash::sha1(upper)},
        Case{"other digest", std::nullopt, FileHash::sha512(std::string(128, '0'))}}) {
    fs::path target = dir / c.name;
    // These 8 bytes match no case's size or digest, so the skip check does not accept them and the
    // download runs. They must survive it: new content replaces the target only after it has
    // passed its checks.
    write_file(target, "previous");
    std::size_t before = server.count("/abc");
    auto r = download_file(downloader, job(server, "/abc", target, c.size, c.hash));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), Error::corrupted(server.url("/abc"))) << c.name;
    // Corrupted content is fetched again like a network failure, three attempts in all.
    EXPECT_EQ(server.count("/abc") - before, 3u) << c.name;
    EXPECT_EQ(read_file(target), "previous") << c.name;
    EXPECT_FALSE(fs::exists(part_path(target))) << c.name;
  }
}

TEST_F(DownloadTest, TwoFailuresThenSuccessSucceeds) {
  // Two replies of 503 and then the body: success comes on the third attempt, the last one a job
  // has.
  server.serve_after_failures("/flaky", 2, "abc", 503);
  fs::path target = dir / "flaky.bin";
  auto r = download_file(downloader, job(server, "/flaky", target, 3, FileHash::sha1(kAbcSha1)));
  ASSERT_TRUE(r.ok()) << r.error().debug();
  EXPECT_EQ(server.count("/flaky"), 3u);
  EXPECT_EQ(read_file(target), "abc");
}

TEST_F(DownloadTest, BrokenBodyIsANetworkErrorAndKeepsThePartFile) {
  // The job also expects 100 bytes, so the early end of the body is the only thing wrong here.
  server.serve_truncated("/cut", "abc", 100);
  fs::path target = dir / "cut.bin";
  auto r = download_file(downloader, job(server, "/cut", target, 100));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::network("request or response body error"));
  EXPECT_EQ(server.count("/cut"), 3u);
  // The file holds "abc" once and not three times: every attempt starts it afresh instead of
  // appending. Unlike content found corrupted, the rest of a broken transfer stays on disk.
  EXPECT_EQ(read_file(part_path(target)), "abc");
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(DownloadTest, LinkAtThePartPathIsReplacedNotFollowed) {
  server.serve("/f", "abc");
  fs::path outside = sandbox.home() / "outside.txt";
  write_file(outside, "keep");
  fs::path target = dir / "f.bin";
  fs::create_directories(dir);
  // The link stands where the download will write its temporary file. Followed, it would send the
  // body into outside.txt, outside the download folder; the last check of this test would then
  // find "abc" there instead of "keep".
  fs::create_symlink(outside, part_path(target));
  auto r = download_file(downloader, job(server, "/f", target, 3, FileHash::sha1(kAbcSha1)));
  ASSERT_TRUE(r.ok()) << r.error().debug();
  EXPECT_EQ(read_file(target), "abc");
  EXPECT_EQ(read_file(outside), "keep");
}

TEST_F(DownloadTest, OnlyHttpUrlsAreFetched) {
  // The file really exists and can be read, so a client that accepted file URLs would succeed
  // here. The failure can then only come from the rule on schemes.
  write_file(dir / "secret", "local");
  for (std::string url :
       {"file://" + (dir / "secret").string(), std::string("ftp://127.0.0.1/x")}) {
    fs::path target = dir / "out";
    auto r = download_file(downloader, Download{std::nullopt, std::nullopt, url, target, false});
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), Error::network("builder error")) << url;
    EXPECT_FALSE(fs::exists(target)) << url;
  }
  // The first URL is plain http and passes; the rule must hold again for the address a redirect
  // leads to, or a server could have a local file copied into the target.
  server.redirect("/to-file", "file://" + (dir / "secret").string());
  auto r = download_file(downloader, job(server, "/to-file", dir / "out"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Network);
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(DownloadTest, ModesOfInstalledFiles) {
  server.serve("/abc", "abc");
  // The umask tells the two kinds of file apart. A plain file follows it: 0666 without 027 is
  // 0640. An executable must end at 0755, where the umask alone would have left at most 0750, so
  // its mode has to be set explicitly.
  mode_t old = ::umask(027);
  auto exec = download_file(downloader, job(server, "/abc", dir / "java", 3, std::nullopt, true));
  auto plain = download_file(downloader, job(server, "/abc", dir / "plain", 3));
  ::umask(old);
  // Checked only after the umask is back: it belongs to the whole process, and an ASSERT returns
  // from the test at once, which would leave it changed for later tests.
  ASSERT_TRUE(exec.ok() && plain.ok());
  EXPECT_EQ(mode_of(dir / "java"), 0755u);
  EXPECT_EQ(mode_of(dir / "plain"), 0640u);
  // A file the skip check accepts keeps its bits, even for an executable job.
  write_file(dir / "kept", "abc");
  // The file has the expected size of 3, so the job is skipped. Mode 0600 differs from both modes
  // above and would show a change made by the skip path.
  fs::permissions(dir / "kept", static_cast<fs::perms>(0600));
  ASSERT_TRUE(
      download_file(downloader, job(server, "/abc", dir / "kept", 3, std::nullopt, true)).ok());
  EXPECT_EQ(mode_of(dir / "kept"), 0600u);
}

TEST_F(DownloadTest, EmptyBatchReportsZeroOfZero) {
  ProgressLog log;
  ASSERT_TRUE(download_all(downloader, {}, log.fn()).ok());
  // An empty batch still makes its opening call, so a caller gets one report even when there is
  // nothing to fetch.
  EXPECT_EQ(log.calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
}

TEST_F(DownloadTest, BatchKeepsAtMostSixteenInFlight) {
  std::vector<Download> jobs;
  for (int i = 0; i < 40; ++i) {
    std::string path = "/slow/" + std::to_string(i);
    server.serve_delayed(path, "abc", std::chrono::milliseconds(100));
    jobs.push_back(
        job(server, path, dir / "slow" / std::to_string(i), 3, FileHash::sha1(kAbcSha1)));
  }
  ProgressLog log;
  auto r = download_all(downloader, jobs, log.fn());
  ASSERT_TRUE(r.ok()) << r.error().debug();
  EXPECT_EQ(server.requests().size(), 40u);
  // The upper bound is the rule under test. The lower one only proves that transfers overlap, as a
  // batch running one job at a time would also stay under 16; it is kept loose because the real
  // overlap depends on timing.
  EXPECT_LE(server.max_open(), 16u);
  EXPECT_GE(server.max_open(), 2u);  // they do overlap
  // One call with 0 done before any file, then one for each of the 40 files. They must rise by one
  // with no gap or repeat, although the files finish on different threads.
  ASSERT_EQ(log.calls.size(), 41u);
  for (std::uint64_t k = 0; k <= 40; ++k)
    EXPECT_EQ(log.calls[k], std::make_pair(k, std::uint64_t{40}));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(read_file(dir / "slow" / std::to_string(i)), "abc");
}

TEST_F(DownloadTest, FailureEndsTheBatchAndLaterJobsNeverStart) {
  // Jobs 0-4 answer at once, job 5 is missing, jobs 6-20 hold their slots until the server
  // stops, jobs 21-39 would answer at once but must never be asked for.
  std::vector<Download> jobs;
  for (int i = 0; i < 40; ++i) {
    std::string path = "/b/" + std::to_string(i);
    if (i < 5 || i > 20) server.serve(path, "abc");
    // Job 5 and these fifteen make exactly 16, the number of transfers a batch runs at once. While
    // job 5 goes through its three attempts no slot comes free, so a request for job 21 or later
    // could only come from a batch that went on after the failure.
    if (i >= 6 && i <= 20) server.serve_delayed(path, "abc", std::chrono::minutes(5));
    jobs.push_back(job(server, path, dir / "b" / std::to_string(i), 3));
  }
  ProgressLog log;
  auto r = download_all(downloader, jobs, log.fn());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::network("HTTP status client error (404 Not Found) for url (" +
                                      server.url("/b/5") + ")"));
  EXPECT_EQ(server.count("/b/5"), 3u);
  for (int i = 21; i < 40; ++i) EXPECT_EQ(server.count("/b/" + std::to_string(i)), 0u) << i;
  // Counted from the disk and not assumed to be five, then compared with the progress calls: five
  // installed files would mean six calls, the last with 5 done.
  std::uint64_t installed = 0;
  for (int i = 0; i < 40; ++i) installed += fs::exists(dir / "b" / std::to_string(i));
  ASSERT_FALSE(log.calls.empty());
  EXPECT_EQ(log.calls.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{40}));
  EXPECT_EQ(log.calls.back().first, installed);
  EXPECT_EQ(log.calls.size(), installed + 1);
}

TEST_F(DownloadTest, FailureAmongFinishingDownloadsCountsEveryInstalledFile) {
  // Many small files finish around the last attempt of a corrupt one: the batch's last progress
  // call counts exactly the files it installed, however their outcomes and the failure meet.
  std::vector<Download> jobs;
  // The path is left empty here and filled in for each round. With the same targets in every
  // round, the files already installed would be skipped and the transfers would no longer race
  // with the failure.
  for (int i = 0; i < 48; ++i) {
    const std::string path = "/m/" + std::to_string(i);
    server.serve(path, "abc");
    jobs.push_back(
        job(server, path, {}, 3, FileHash::sha1(i == 12 ? std::string(40, '0') : kAbcSha1)));
  }
  // What is tested depends on how threads meet, which differs from run to run, so ten rounds give
  // more chances to hit an unlucky order.
  for (int round = 0; round < 10; ++round) {
    const fs::path folder = dir / "round" / std::to_string(round);
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].path = folder / std::to_string(i);
    ProgressLog log;
    auto r = download_all(downloader, jobs, log.fn());
    ASSERT_FALSE(r.ok());
    ASSERT_EQ(r.error(), Error::corrupted(server.url("/m/12")));
    std::uint64_t installed = 0;
    for (const auto& j : jobs) installed += fs::exists(j.path);
    ASSERT_FALSE(log.calls.empty());
    // Call k must report exactly k done. This catches a count that was skipped, repeated or
    // reported out of order, which the final total alone would hide.
    for (std::size_t k = 0; k < log.calls.size(); ++k)
      ASSERT_EQ(log.calls[k], std::make_pair(std::uint64_t{k}, std::uint64_t{48})) << round;
    ASSERT_EQ(log.calls.back().first, installed) << round;
  }
}

TEST_F(DownloadTest, SameTargetTwiceNeverRunsAtOnce) {
  server.serve_delayed("/lib.jar", "abc", std::chrono::milliseconds(200));
  fs::path target = dir / "libraries" / "lib.jar";
  // The second path names the same file through an extra "." folder, so the two match only if
  // targets are compared in a normalized form and not as plain text.
  std::vector<Download> jobs{
      job(server, "/lib.jar", target, 3, FileHash::sha1(kAbcSha1)),
      job(server, "/lib.jar", dir / "libraries" / "." / "lib.jar", 3, FileHash::sha1(kAbcSha1))};
  ProgressLog log;
  ASSERT_TRUE(download_all(downloader, jobs, log.fn()).ok());
  EXPECT_EQ(server.max_open(), 1u);
  EXPECT_EQ(server.count("/lib.jar"), 1u);  // the second finds it installed
  // Calls for 0, 1 and 2 done: a job that finds its file already installed counts as done like a
  // downloaded one.
  EXPECT_EQ(log.calls.size(), 3u);
  EXPECT_EQ(log.calls.back(), std::make_pair(std::uint64_t{2}, std::uint64_t{2}));
  EXPECT_EQ(read_file(target), "abc");
}

TEST_F(DownloadTest, SameTargetAtBothEndsOfAWideBatchWaitsForTheFirst) {
  // The second job for the target is taken last, most likely by a thread with nothing else
  // left to do: it waits for the first job's thread to let the target go, then finds it there.
  server.serve_delayed("/lib.jar", "abc", std::chrono::milliseconds(300));
  const fs::path target = dir / "libraries" / "lib.jar";
  std::vector<Download> jobs{job(server, "/lib.jar", target, 3, FileHash::sha1(kAbcSha1))};
  // Fourteen fillers and the two jobs for the library make 16, as many as a batch runs at once, so
  // the last job can be taken while the first still waits for its delayed reply.
  for (int i = 0; i < 14; ++i) {
    const std::string path = "/fill/" + std::to_string(i);
    server.serve(path, "abc");
    jobs.push_back(
        job(server, path, dir / "fill" / std::to_string(i), 3, FileHash::sha1(kAbcSha1)));
  }
  jobs.push_back(
      job(server, "/lib.jar", dir / "libraries" / "." / "lib.jar", 3, FileHash::sha1(kAbcSha1)));
  ProgressLog log;
  ASSERT_TRUE(download_all(downloader, jobs, log.fn()).ok());
  EXPECT_EQ(server.count("/lib.jar"), 1u);
  ASSERT_EQ(log.calls.size(), 17u);
  EXPECT_EQ(log.calls.back(), std::make_pair(std::uint64_t{16}, std::uint64_t{16}));
  EXPECT_EQ(read_file(target), "abc");
}

TEST_F(DownloadTest, BodyPastItsLimitStopsAtOnceAndIsCorrupted) {
  // A first megabyte, then the connection is held open: only a transfer that stops as soon as
  // the body passes what the job allows ends without waiting on the server.
  server.serve_stalled("/long", std::string(1 << 20, 'x'));
  // The short low-speed time bounds the harm if the limit is not applied: the transfer would then
  // wait on the stalled server and end after about 5 s as a network error, which the check for
  // corrupted content tells apart.
  http::ClientOptions options = client.options();
  options.low_speed_time_s = 5;
  const http::Client impatient(options);
  struct Case {
    const char* name;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> max_size;
  };
  // The last case shows which value rules. One megabyte is under the limit of 4 MiB, so if the
  // limit counted, the transfer would go on waiting for more; the size of 3 stops it. In the
  // second case the stop comes at 64 KiB.
  for (const auto& c :
       {Case{"known size", 3, std::nullopt}, Case{"limit without a size", std::nullopt, 64 * 1024},
        Case{"size wins over the limit", 3, 4u << 20}}) {
    fs::path target = dir / c.name;
    std::size_t before = server.count("/long");
    auto r = download_file({impatient, targets}, Download{c.size, std::nullopt, server.url("/long"),
                                                          target, false, c.max_size});
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), Error::corrupted(server.url("/long"))) << c.name;
    EXPECT_EQ(server.count("/long") - before, 3u) << c.name;
    EXPECT_FALSE(fs::exists(target)) << c.name;
    EXPECT_FALSE(fs::exists(part_path(target))) << c.name;
  }
  // Up to the limit a body without a known size is taken.
  server.serve("/fits", std::string(1024, 'y'));
  // Exactly 1024 bytes against a limit of 1024: the limit itself is still allowed, only a byte
  // beyond it is too much.
  auto fits = download_file(downloader, Download{std::nullopt, std::nullopt, server.url("/fits"),
                                                 dir / "fits", false, 1024});
  ASSERT_TRUE(fits.ok()) << fits.error().debug();
  EXPECT_EQ(read_file(dir / "fits"), std::string(1024, 'y'));
}

TEST_F(DownloadTest, TricklingServerIsANetworkError) {
  // One byte every 50 ms: far below the minimum average speed, but never silent.
  server.serve_trickle("/slow", 400, std::chrono::milliseconds(50));
  http::ClientOptions options = client.options();
  options.low_speed_time_s = 2;
  auto r =
      download_file({http::Client(options), targets}, job(server, "/slow", dir / "slow.bin", 400));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::network("request or response body error"));
  EXPECT_EQ(server.count("/slow"), 3u);
  EXPECT_FALSE(fs::exists(dir / "slow.bin"));
}

TEST_F(DownloadTest, RetryAfterAnErrorStatusReusesTheConnection) {
  server.serve_after_failures("/flaky", 1, "abc", 500);
  auto r =
      download_file(downloader, job(server, "/flaky", dir / "flaky", 3, FileHash::sha1(kAbcSha1)));
  ASSERT_TRUE(r.ok()) << r.error().debug();
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  // The same client port in both requests means the same connection. That needs the body of the
  // error reply to be read to its end, since a connection with unread bytes cannot carry the next
  // request.
  EXPECT_EQ(log[0].remote_port, log[1].remote_port);
  // An error body too long to be worth reading ends its connection instead.
  server.on("*", "/long-error", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content(std::string(4 << 20, 'e'), "text/plain");
  });
  auto refused = download_file(downloader, job(server, "/long-error", dir / "never", 3));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            Error::network("HTTP status server error (503 Service Unavailable) for url (" +
                           server.url("/long-error") + ")"));
  EXPECT_EQ(server.count("/long-error"), 3u);
}

// A GET, a single download and a batch one after another: with a pool they take the one
// connection the first left open; without, each step opens its own.
TEST_F(DownloadTest, PooledClientKeepsItsConnectionAcrossRequestsAndBatches) {
  server.serve("/meta", "{}");
  server.serve("/abc", "abc");
  for (bool pooled : {true, false}) {
    const http::Client c = pooled ? http::with_connection_pool(client) : client;
    // Separate folders for the two passes, and separate names within one, keep the skip check from
    // answering a job without a request, which would spoil the count of three.
    const fs::path d = dir / (pooled ? "pooled" : "plain");
    const std::size_t first = server.requests().size();
    ASSERT_TRUE(http::get_ok(c, server.url("/meta")));
    ASSERT_TRUE(
        download_file({c, targets}, job(server, "/abc", d / "one", 3, FileHash::sha1(kAbcSha1))));
    ASSERT_TRUE(download_all({c, targets},
                             {job(server, "/abc", d / "two", 3, FileHash::sha1(kAbcSha1))}, {}));
    auto log = server.requests();
    ASSERT_EQ(log.size(), first + 3);
    // Each open connection has its own client port, so the number of distinct ports stands for the
    // number of connections used in this pass.
    std::set<int> ports;
    for (std::size_t i = first; i < log.size(); ++i) ports.insert(log[i].remote_port);
    EXPECT_EQ(ports.size(), pooled ? 1u : 3u) << pooled;
  }
}

TEST_F(DownloadTest, PooledClientKeepsTheConnectionsOfEveryTransferThread) {
  // Two batches with all 16 transfers in flight at once: with a pool, the second batch's
  // threads take the connections the first one's left; without, each batch opens its own.
  server.serve_delayed("/slow", "abc", std::chrono::milliseconds(100));
  for (bool pooled : {true, false}) {
    const http::Client c = pooled ? http::with_connection_pool(client) : client;
    const std::size_t first = server.requests().size();
    // The delay of 100 ms keeps the 16 replies open together, so the batch needs many connections
    // at once. The second batch writes to its own folder, or it would find the files installed and
    // send nothing.
    for (int batch = 0; batch < 2; ++batch) {
      std::vector<Download> jobs;
      for (int i = 0; i < 16; ++i)
        jobs.push_back(
            job(server, "/slow",
                dir / (pooled ? "pooled" : "plain") / std::to_string(batch) / std::to_string(i), 3,
                FileHash::sha1(kAbcSha1)));
      ASSERT_TRUE(download_all({c, targets}, jobs, {}));
    }
    auto log = server.requests();
    ASSERT_EQ(log.size(), first + 32);
    std::set<int> ports;
    for (std::size_t i = first; i < log.size(); ++i) ports.insert(log[i].remote_port);
    // One batch sends 16 requests and so opens at most 16 connections. More than 16 ports over
    // both batches therefore proves that the second opened new ones; 16 or fewer is what reuse
    // allows.
    if (pooled)
      EXPECT_LE(ports.size(), 16u);
    else
      EXPECT_GT(ports.size(), 16u);
  }
}

TEST_F(DownloadTest, TargetThatIsAnotherJobsPartFileIsRefused) {
  server.serve("/abc", "abc");
  const fs::path big = dir / "lib" / "big";
  // One job's target is the file the other writes while it downloads, so they would overwrite each
  // other. The clash must be found whichever comes first in the list, and also when the path is
  // spelled with an extra ".".
  for (auto order : {std::vector<fs::path>{big, part_path(big)},
                     std::vector<fs::path>{dir / "lib" / "." / "big.part", big}}) {
    std::vector<Download> jobs;
    for (const auto& target : order) jobs.push_back(job(server, "/abc", target, 3));
    ProgressLog log;
    auto r = download_all(downloader, jobs, log.fn());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), Error::Kind::Io);
    EXPECT_EQ(server.requests().size(), 0u);
    // The opening call is made, then the batch is refused as a whole: no job runs, not even the
    // one that would be fine alone.
    EXPECT_EQ(log.calls, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}}));
  }
  // The same name elsewhere, or a longer one, is no temporary file of the other.
  std::vector<Download> fine{job(server, "/abc", big, 3), job(server, "/abc", dir / "big.part", 3),
                             job(server, "/abc", dir / "lib" / "big.part2", 3)};
  ASSERT_TRUE(download_all(downloader, fine, {}).ok());
}

TEST_F(DownloadTest, SameTargetInTwoConcurrentBatchesNeverRunsAtOnce) {
  // Each request for the file is held until a second one arrives or 3 s have passed, so two
  // downloads at once would both be seen.
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  server.on("*", "/shared.jar", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    // With one download at a time nobody else arrives, so the wait runs out after 3 s and the
    // reply goes out. If both batches asked at once, the second request would end the wait and
    // raise the count checked below to 2.
    cv.wait_for(lock, std::chrono::seconds(3), [&] { return arrived >= 2; });
    res.set_content("abc", "application/octet-stream");
  });
  server.serve("/other", "abc");
  const fs::path target = dir / "libraries" / "shared.jar";
  // Both start as failures, so an outcome that is never assigned cannot pass for success. Each is
  // written by its own thread and read only after the join.
  Outcome<void> first = fail(Error::no_update()), second = fail(Error::no_update());
  std::thread a([&] {
    first = download_all(downloader,
                         {job(server, "/shared.jar", target, 3, FileHash::sha1(kAbcSha1))}, {});
  });
  // The first batch must have claimed the target before the second starts; its request reaching
  // the server proves that. Without this wait either batch could be first.
  ASSERT_TRUE(server.wait_for_requests(1));
  std::thread b([&] {
    second = download_all(downloader,
                          {job(server, "/other", dir / "other", 3),
                           job(server, "/shared.jar", target, 3, FileHash::sha1(kAbcSha1))},
                          {});
  });
  a.join();
  b.join();
  ASSERT_TRUE(first.ok()) << first.error().debug();
  ASSERT_TRUE(second.ok()) << second.error().debug();
  EXPECT_EQ(server.count("/shared.jar"), 1u);  // the second batch found it installed
  EXPECT_EQ(server.count("/other"), 1u);
  EXPECT_EQ(read_file(target), "abc");
}

TEST_F(DownloadTest, TemporaryFileOfAnotherBatchsTargetIsNotTakenForInstalled) {
  // A ".part" left from an earlier try lies beside the target. While one batch downloads the
  // target (its reply held until the second batch has started its transfers), a second batch
  // asks for that ".part" as a target of its own.
  const fs::path target = dir / "lib" / "x.jar";
  // Old content that differs from the body, so the last check can tell a leftover file from a
  // downloaded one.
  write_file(part_path(target), "old");
  server.serve("/other", "abc");
  server.serve("/part", "abc");
  // The first request is the one for x.jar itself and the second is /other. Holding the reply
  // until then keeps the first batch's temporary file in use while the second batch looks at its
  // jobs.
  server.on("*", "/x.jar", [&](const httplib::Request&, httplib::Response& res) {
    // The second batch asks for /other only once it has looked at both its jobs.
    server.wait_for_requests(2);
    res.set_content("abc", "application/octet-stream");
  });
  Outcome<void> first = fail(Error::no_update()), second = fail(Error::no_update());
  std::thread a([&] { first = download_all(downloader, {job(server, "/x.jar", target, 3)}, {}); });
  ASSERT_TRUE(server.wait_for_requests(1));
  std::thread b([&] {
    // The job for the ".part" has neither size nor digest, so any existing file there would count
    // as installed. It must wait until the first batch has moved that file to its final name; then
    // nothing is left to skip and the job downloads.
    second = download_all(
        downloader,
        {job(server, "/other", dir / "other", 3), job(server, "/part", part_path(target))}, {});
  });
  a.join();
  b.join();
  ASSERT_TRUE(first.ok()) << first.error().debug();
  ASSERT_TRUE(second.ok()) << second.error().debug();
  EXPECT_EQ(read_file(target), "abc");
  // The second batch waited for the first and then found no such file.
  EXPECT_EQ(server.count("/part"), 1u);
  EXPECT_EQ(read_file(part_path(target)), "abc");
}

TEST_F(DownloadTest, LargeBodiesArriveWhole) {
  // Several MiB per file, many chunks each, with more arriving than one thread hashes at once.
  std::vector<Download> jobs;
  std::vector<std::string> bodies;
  for (int i = 0; i < 6; ++i) {
    std::string body;
    body.reserve(6u << 20);
    // Growing numbers instead of a repeated pattern: for i = 1 the body starts "1,7920,15839,". A
    // chunk lost, doubled or out of place changes the content, and each file differs from the
    // others.
    for (std::size_t k = 0; body.size() < (6u << 20); ++k)
      body += std::to_string(k * 7919 + static_cast<std::size_t>(i)) + ",";
    const std::string path = "/big/" + std::to_string(i);
    if (i % 2)
      server.serve_chunked(path, body, 100000);
    else
      server.serve(path, body);
    jobs.push_back(job(server, path, dir / "big" / std::to_string(i), body.size(),
                       FileHash::sha1(crypto::sha1_hex(body))));
    // Moved only now, since the reply, the size and the digest above are all taken from the body;
    // it is kept for the comparison after the batch.
    bodies.push_back(std::move(body));
  }
  ProgressLog log;
  auto r = download_all(downloader, jobs, log.fn());
  ASSERT_TRUE(r.ok()) << r.error().debug();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(read_file(dir / "big" / std::to_string(i)), bodies[i]);
  EXPECT_EQ(log.calls.size(), 7u);
}

TEST_F(DownloadTest, WriteFailureIsADiskErrorAndKeepsThePartFile) {
  server.serve("/big", std::string(64 * 1024, 'z'));
  // Files of this process may not grow past 1000 bytes for the time of the download.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process when a write passes the file size limit. Ignored, it
  // lets the write fail with EFBIG, which the download can report.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise the
  // soft one again afterwards.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = download_file(downloader, job(server, "/big", dir / "big.bin", 64 * 1024));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // The limit and the signal handling belong to the whole process, so both are restored before the
  // first ASSERT that could leave the test.
  std::signal(SIGXFSZ, previous);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::io(IoError::from_errno(EFBIG)));
  EXPECT_EQ(server.count("/big"), 3u);
  EXPECT_TRUE(fs::exists(part_path(dir / "big.bin")));
  EXPECT_FALSE(fs::exists(dir / "big.bin"));
}

// Keeps the emitted events. The lock covers calls from different threads; the test reads the list
// without it, which is fine once the batch has returned.
struct RecordingSink : EventSink {
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;
  void emit(std::string_view event, std::string payload) override {
    std::lock_guard lock(mu);
    // The event name is copied into a string of its own, because the view it comes in may not
    // outlive the call.
    events.emplace_back(std::string(event), std::move(payload));
  }
};

TEST_F(DownloadTest, ModsBatchEmitsInstallProgressEvents) {
  RecordingSink sink;
  std::vector<Download> jobs;
  for (int i = 0; i < 7; ++i) {
    std::string path = "/mods/" + std::to_string(i) + ".jar";
    server.serve(path, "abc");
    jobs.push_back(job(server, path, dir / "mods" / (std::to_string(i) + ".jar"), std::nullopt,
                       FileHash::sha512(kAbcSha512)));
  }
  ProgressFn progress =
      mods_progress([&](const InstallProgress& p) { emit_install_progress(sink, p); });
  ASSERT_TRUE(download_all(downloader, jobs, progress).ok());
  // Seven files give eight events, 0 to 7 done, so the index of an event is also its done count:
  // event 3 reports 3 of 7.
  ASSERT_EQ(sink.events.size(), 8u);
  EXPECT_EQ(sink.events[3].first, "install-progress");
  EXPECT_EQ(sink.events[3].second, R"({"phase":"mods","done":3,"total":7})");
  EXPECT_EQ(sink.events[0].second, R"({"phase":"mods","done":0,"total":7})");
}

// Each adapter wraps the same sink and adds only its phase name; both numbers must pass through
// unchanged, 0 of 0 included. The numbers differ between calls so that a mix-up would show.
TEST(InstallProgressTest, PhaseAdaptersNameTheirPhase) {
  std::vector<InstallProgress> seen;
  ProgressSink sink = [&](const InstallProgress& p) { seen.push_back(p); };
  java_progress(sink)(1, 2);
  libraries_progress(sink)(3, 4);
  assets_progress(sink)(12, 3403);
  mods_progress(sink)(0, 0);
  EXPECT_EQ(seen, (std::vector<InstallProgress>{
                      {"java", 1, 2}, {"libraries", 3, 4}, {"assets", 12, 3403}, {"mods", 0, 0}}));
  EXPECT_EQ(install_progress_json(seen[2]), R"({"phase":"assets","done":12,"total":3403})");
}

}  // namespace
}  // namespace tavrin
