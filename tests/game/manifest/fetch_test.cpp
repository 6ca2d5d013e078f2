/*
 * Drives fetch_manifest against a local HTTP server, a port that refuses connections and override
 * folders, and checks the returned manifest or error, the text on standard error and the files in
 * the cache folder. In the fixture, serve() prepares what a download returns, put_cache() what an
 * earlier run left, and fetch() makes the call and keeps its standard error text in err. That text
 * is overwritten by the next fetch(), so a test must check it first. The concurrent test at the
 * end captures standard error itself, because two threads share one capture there.
 */
#include "game/manifest/fetch.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/manifest_signer.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

const std::string kPath = "/launcher/prod/manifest.json";
// The texts are spelled out here instead of being taken from Error, so a changed wording makes a
// test fail.
const std::string kSignatureText =
    "La configuration du jeu reçue n'est pas signée par Tavrin Games : elle a été refusée.";
const std::string kUnavailableText =
    "Impossible de récupérer la configuration du jeu. Vérifie ta connexion Internet.";

// A loopback port that refuses connections for as long as it lives: bound, never listening.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value initialisation leaves sin_port at 0, which asks bind to pick a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Only the system knows which port bind picked. getsockname writes it into the same structure
    // in network byte order, hence the ntohs below.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  // Until this close the descriptor keeps the port reserved, so the object must outlive the
  // fetches that use its url().
  ~ClosedPort() { ::close(fd_); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Sets or unsets one environment variable for a scope and restores the earlier state at the end.
// No value means unset, which is not the same as set to an empty text. Instances for one name may
// nest, since the inner one is destroyed first: a test's own override ends before the fixture's
// no_override puts back what the process started with.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied at once, because the pointer from getenv may no longer be valid after set() changes
    // the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }

 private:
  void set(const std::optional<std::string>& v) {
    if (v)
      ::setenv(name_, v->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // Kept as a bare pointer and used again by the destructor, so the name must outlive the object.
  const char* name_;
  std::optional<std::string> old_;
};

class FetchManifest : public ::testing::Test {
 protected:
  test::HomeSandbox sandbox;
  // A value inherited from the calling shell would send the fetches to a folder instead of the
  // server.
  ScopedEnv no_override{kManifestDirVariable, std::nullopt};
  test::ManifestSigner signer;
  test::HttpServer server;
  http::Client client;
  // Built from sandbox, which must therefore stay declared above it: members are initialised in
  // declaration order.
  fs::path cache = sandbox.data_root() / "manifest";

  ManifestSource source() const { return {server.url(kPath), signer.public_key()}; }

  // Serves a pair; the signature text gets a final line feed, as an editor would leave it.
  void serve(const std::string& bytes, std::optional<std::string> sig = std::nullopt) {
    server.serve(kPath, bytes);
    server.serve(kPath + ".sig", sig ? *sig : signer.sign(bytes) + "\n");
  }
  // Unlike serve(), this adds no line feed to the signature. A cached signature that ends in one
  // thus shows that a fetched pair was stored.
  void put_cache(const std::string& bytes, std::optional<std::string> sig = std::nullopt) {
    write_file(cache / "manifest.json", bytes);
    write_file(cache / "manifest.json.sig", sig ? *sig : signer.sign(bytes));
  }
  // Runs a fetch and keeps what it wrote on standard error.
  Outcome<Manifest> fetch(const ManifestSource& src) {
    ::testing::internal::CaptureStderr();
    auto out = fetch_manifest(cache, client, src);
    err = ::testing::internal::GetCapturedStderr();
    return out;
  }
  // Returns by value after the capture has ended, so err is already filled in when the caller
  // looks at the result.
  Outcome<Manifest> fetch() { return fetch(source()); }

  std::string err;
};

TEST_F(FetchManifest, FreshPairIsAcceptedAndCachedByteForByte) {
  const std::string bytes = test::sample_manifest(42) + "\r\n";
  // The white space around the signature is tolerated by the check, yet it must reach the cache
  // unchanged, as must the extra line ending of the configuration.
  const std::string sig = "  " + signer.sign(bytes) + "\r\n";
  serve(bytes, sig);
  auto m = fetch();
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(m->serial, 42u);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_file(cache / "manifest.json"), bytes);
  EXPECT_EQ(read_file(cache / "manifest.json.sig"), sig);
  // Nothing else is kept in the cache folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 2);
  // The configuration first, then its signature, one after the other.
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].path, kPath);
  EXPECT_EQ(log[1].path, kPath + ".sig");
}

TEST_F(FetchManifest, NetworkDownFallsBackToTheCacheWithOneLinePerCall) {
  ClosedPort closed;
  const ManifestSource down{closed.url(kPath), signer.public_key()};
  put_cache(test::sample_manifest(40));
  // The second round shows that the message is not limited to the first failure. The pattern must
  // match the whole text and allows a single line feed, so one call writes exactly one line.
  for (int call = 0; call < 2; ++call) {
    auto m = fetch(down);
    ASSERT_TRUE(m) << m.error().debug();
    EXPECT_EQ(m->serial, 40u);
    EXPECT_THAT(err, MatchesRegex("\\[manifest\\] téléchargement impossible, repli sur le cache : "
                                  "Erreur réseau : [^\n]+\n"));
  }
}

TEST_F(FetchManifest, NetworkDownWithoutCacheIsUnavailableAndStillSaysSo) {
  ClosedPort closed;
  auto m = fetch({closed.url(kPath), signer.public_key()});
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), Error::manifest_unavailable());
  EXPECT_EQ(m.error().message(), kUnavailableText);
  EXPECT_THAT(err, MatchesRegex("\\[manifest\\] téléchargement impossible, repli sur le cache : "
                                "Erreur réseau : [^\n]+\n"));
}

TEST_F(FetchManifest, ErrorStatusOfEitherFileIsAFetchFailure) {
  struct Case {
    int manifest_status;
    int signature_status;
    bool with_cache;
    std::size_t requests;  // the signature is not asked for after a failed configuration
  };
  const std::vector<Case> cases = {
      {200, 404, true, 2},  {200, 404, false, 2}, {500, 200, true, 1},
      {404, 200, false, 1}, {200, 503, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.manifest_status << "/" << c.signature_status);
    fs::remove_all(cache);
    // A new server per case starts with an empty request log, which the count at the end of the
    // loop relies on.
    test::HttpServer s;
    const std::string bytes = test::sample_manifest(43);
    s.serve(kPath, bytes, c.manifest_status);
    s.serve(kPath + ".sig", signer.sign(bytes), c.signature_status);
    if (c.with_cache) put_cache(test::sample_manifest(41));
    auto m = fetch({s.url(kPath), signer.public_key()});
    // The configuration's status wins because it is requested first: 500/200 must report 500 after
    // one request, while 200/503 reports 503 after two.
    const int failed = c.manifest_status != 200 ? c.manifest_status : c.signature_status;
    EXPECT_THAT(err, HasSubstr("[manifest] téléchargement impossible, repli sur le cache : "
                               "Erreur réseau : "));
    EXPECT_THAT(err, HasSubstr(std::to_string(failed)));
    if (c.with_cache) {
      ASSERT_TRUE(m);
      EXPECT_EQ(m->serial, 41u);
    } else {
      EXPECT_EQ(m.error(), Error::manifest_unavailable());
    }
    EXPECT_EQ(s.requests().size(), c.requests);
  }
}

TEST_F(FetchManifest, OversizedAnswersAreFetchFailures) {
  struct Case {
    const char* what;
    std::string manifest;
    std::string signature;
  };
  // Both limits are passed by a single byte. The expected text names the body size, so a pair that
  // was read in full and then failed its signature check would not pass this test.
  const std::string bytes = test::sample_manifest(43);
  const std::vector<Case> cases = {
      {"configuration", std::string(kMaxManifestBytes + 1, ' '), signer.sign(bytes)},
      {"signature", bytes, std::string(kMaxSignatureBytes + 1, 'A')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HttpServer s;
    s.serve(kPath, c.manifest);
    s.serve(kPath + ".sig", c.signature);
    put_cache(test::sample_manifest(41));
    auto m = fetch({s.url(kPath), signer.public_key()});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->serial, 41u);
    EXPECT_THAT(err, HasSubstr("repli sur le cache : Erreur réseau : response body larger than"));
  }
}

TEST_F(FetchManifest, RefusedFreshPairFallsBackToTheCache) {
  test::ManifestSigner stranger;
  std::string not_json = "{\"schema\":1";
  struct Case {
    std::string bytes;
    std::string sig;
    Error error;
  };
  const std::string good = test::sample_manifest(50);
  // The cases go from a foreign key, a signature of other bytes and no signature to two pairs that
  // are correctly signed but refused for their content. The last text has 11 characters, hence the
  // end of input at column 11.
  const std::vector<Case> cases = {
      {good, stranger.sign(good), Error::manifest_signature()},
      {good, signer.sign(good + " "), Error::manifest_signature()},
      {good, "", Error::manifest_signature()},
      {test::sample_manifest(50, 2), signer.sign(test::sample_manifest(50, 2)),
       Error::launcher_outdated()},
      {not_json, signer.sign(not_json),
       Error::json("EOF while parsing an object at line 1 column 11")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.debug());
    // Serial 44 is lower than the 50 that most cases offer, so getting 44 back means the fresh
    // pair was refused for itself and not for its age.
    const std::string cached_bytes = test::sample_manifest(44);
    const std::string cached_sig = signer.sign(cached_bytes);
    put_cache(cached_bytes, cached_sig);
    serve(c.bytes, c.sig);
    auto m = fetch();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->serial, 44u);
    EXPECT_EQ(err,
              "[manifest] manifeste reçu refusé (" + c.error.message() + "), repli sur le cache\n");
    EXPECT_EQ(read_file(cache / "manifest.json"), cached_bytes);
    EXPECT_EQ(read_file(cache / "manifest.json.sig"), cached_sig);

    // Without a cached copy the refusal itself is the answer, silently.
    fs::remove_all(cache);
    // The server still offers the same refused pair. With nothing to fall back to, the error is
    // returned to the caller and no line about the cache is written.
    auto alone = fetch();
    ASSERT_FALSE(alone);
    EXPECT_EQ(alone.error(), c.error);
    EXPECT_EQ(err, "");
    EXPECT_FALSE(fs::exists(cache / "manifest.json"));
  }
  fs::remove_all(cache);
  serve(good, stranger.sign(good));
  EXPECT_EQ(fetch().error().message(), kSignatureText);
}

TEST_F(FetchManifest, OlderSerialIsIgnoredAndEqualSerialAccepted) {
  // A signed but older pair must not roll the configuration back. Serial 41 against a cached 42 is
  // ignored, 42 against 42 is stored, and 43 against 42 replaces it.
  put_cache(test::sample_manifest(42));
  const std::string older = test::sample_manifest(41);
  serve(older);
  auto m = fetch();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->serial, 42u);
  EXPECT_EQ(err, "[manifest] manifeste reçu plus ancien que le cache (41 < 42), ignoré\n");
  EXPECT_EQ(read_file(cache / "manifest.json"), test::sample_manifest(42));

  // Same serial, other bytes: the fresh pair wins and is written again.
  const std::string same = test::sample_manifest(42) + "\n";
  serve(same);
  m = fetch();
  ASSERT_TRUE(m);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_file(cache / "manifest.json"), same);
  EXPECT_EQ(read_file(cache / "manifest.json.sig"), signer.sign(same) + "\n");

  // A newer one replaces it.
  serve(test::sample_manifest(43));
  m = fetch();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->serial, 43u);
  EXPECT_EQ(read_file(cache / "manifest.json"), test::sample_manifest(43));
}

TEST_F(FetchManifest, BrokenCacheIsSilentlyReplacedByAGoodFreshPair) {
  // The broken entries claim serial 99 where they have one, and the fresh pair has only 10. If an
  // unverified cache took part in the serial comparison, the fresh pair would be ignored as older.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {test::sample_manifest(99), signer.sign(test::sample_manifest(98))},  // torn pair
      {test::sample_manifest(99), "\xff\xfe"},                              // not UTF-8
      {"{}", signer.sign("{}")},                                            // not a manifest
  };
  for (const auto& [bytes, sig] : broken) {
    put_cache(bytes, sig);
    serve(test::sample_manifest(10));
    auto m = fetch();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->serial, 10u);
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_file(cache / "manifest.json"), test::sample_manifest(10));
  }
  // A cached configuration without its signature counts as no cache at all.
  fs::remove(cache / "manifest.json.sig");
  ClosedPort closed;
  EXPECT_EQ(fetch({closed.url(kPath), signer.public_key()}).error(), Error::manifest_unavailable());
}

TEST_F(FetchManifest, OverrideDirectoryReplacesTheDownloadAndIsCopiedToTheCache) {
  const fs::path local = sandbox.home() / "local";
  const std::string bytes = test::sample_manifest(60);
  write_file(local / "manifest.json", bytes);
  write_file(local / "manifest.json.sig", signer.sign(bytes) + "\n");
  // Takes over from the fixture's no_override until the end of the test. The folder is read again
  // by each fetch below, so changing its files is enough to change what is offered.
  ScopedEnv env(kManifestDirVariable, local.string());
  auto m = fetch();
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(m->serial, 60u);
  EXPECT_EQ(err, "");
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(read_file(cache / "manifest.json"), bytes);
  EXPECT_EQ(read_file(cache / "manifest.json.sig"), signer.sign(bytes) + "\n");

  // The override goes through the same checks.
  const std::string older = test::sample_manifest(59);
  // The older pair comes with its own valid signature, so the serial is the only reason left to
  // ignore it.
  write_file(local / "manifest.json", older);
  write_file(local / "manifest.json.sig", signer.sign(older));
  m = fetch();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->serial, 60u);
  EXPECT_EQ(err, "[manifest] manifeste reçu plus ancien que le cache (59 < 60), ignoré\n");

  // Without its signature file: a disk error in the download-failure line.
  fs::remove(local / "manifest.json.sig");
  // The failed read is treated like a failed download: the cached 60 is returned. Once the cache
  // is removed too, the result is manifest_unavailable and not the disk error.
  m = fetch();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->serial, 60u);
  EXPECT_EQ(err,
            "[manifest] téléchargement impossible, repli sur le cache : Erreur disque : No such "
            "file or directory (os error 2)\n");
  fs::remove_all(cache);
  EXPECT_EQ(fetch().error(), Error::manifest_unavailable());
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(FetchManifest, EmptyOverrideNamesTheCurrentDirectory) {
  const fs::path local = sandbox.home() / "cwd";
  const std::string bytes = test::sample_manifest(61);
  write_file(local / "manifest.json", bytes);
  write_file(local / "manifest.json.sig", signer.sign(bytes));
  const fs::path before = fs::current_path();
  fs::current_path(local);
  ScopedEnv env(kManifestDirVariable, "");
  auto m = fetch();
  // The current directory belongs to the whole process. It is restored before the assertions,
  // since a failing ASSERT returns at once and would leave later tests in the sandbox.
  fs::current_path(before);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(m->serial, 61u);
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(FetchManifest, UnwritableCacheFailsEverySuccessfulFetch) {
  // A file where the cache folder should be.
  write_file(cache, "not a folder");
  // The pair itself is acceptable; only storing it fails. The caller then gets the disk error and
  // no manifest, and nothing is logged because no fallback took place.
  serve(test::sample_manifest(70));
  auto m = fetch();
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), Error::Kind::Io);
  EXPECT_THAT(m.error().message(), HasSubstr("Erreur disque : "));
  EXPECT_THAT(m.error().message(), HasSubstr("(os error "));
  EXPECT_EQ(err, "");

  // When the download fails as well, nothing is left to store, and the unreadable cache counts as
  // absent.
  ClosedPort closed;
  EXPECT_EQ(fetch({closed.url(kPath), signer.public_key()}).error(), Error::manifest_unavailable());
}

// Where names cannot be exchanged at once, the old pair sits in manifest.old between the two
// renames of a store: a crash there leaves it as the cache until the next store.
TEST_F(FetchManifest, ThePairOfAnInterruptedStoreIsStillTheCache) {
  const fs::path backup = sandbox.data_root() / "manifest.old";
  write_file(backup / "manifest.json", test::sample_manifest(44));
  write_file(backup / "manifest.json.sig", signer.sign(test::sample_manifest(44)));
  // The cache folder exists but is empty, so the pair can only come from manifest.old.
  fs::create_directories(cache);
  ClosedPort closed;
  auto m = fetch({closed.url(kPath), signer.public_key()});
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(m->serial, 44u);

  serve(test::sample_manifest(45));
  m = fetch();
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(m->serial, 45u);
  EXPECT_EQ(read_file(cache / "manifest.json"), test::sample_manifest(45));
  // A completed store removes the backup. Left in place, it could later be taken for the cache
  // with its outdated serial 44.
  EXPECT_FALSE(fs::exists(backup));
}

// Two fetches at once, each having read the same cache: the one whose newer configuration was
// stored first is not replaced by the other's older one when that one comes to store.
TEST_F(FetchManifest, AnOlderPairStoredLaterDoesNotReplaceANewerOneStoredMeanwhile) {
  put_cache(test::sample_manifest(41));
  const std::string slow = "/slow/manifest.json";
  server.serve(slow, test::sample_manifest(42));
  std::mutex mu;
  std::condition_variable cv;
  bool asked = false, go = false;
  // The handler holds the older fetch between its two downloads: it reports that the signature was
  // asked for, then blocks until go is set. The wait releases the mutex, so the main thread can go
  // on.
  server.on("GET", slow + ".sig", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mu);
    asked = true;
    cv.notify_all();
    cv.wait(lock, [&] { return go; });
    res.set_content(signer.sign(test::sample_manifest(42)), "text/plain");
  });
  serve(test::sample_manifest(43));

  ::testing::internal::CaptureStderr();
  std::optional<Outcome<Manifest>> older;
  // Calls fetch_manifest directly, since fetch() would start a second capture of standard error,
  // and googletest allows one at a time.
  std::thread behind([&] {
    older.emplace(fetch_manifest(cache, client, {server.url(slow), signer.public_key()}));
  });
  {
    // It has read the cache (41) and waits for its signature.
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return asked; });
  }
  // Runs to its end while the other fetch is held, so 43 is in the cache before 42 comes to be
  // stored.
  auto newer = fetch_manifest(cache, client, source());
  {
    // The flag is changed under the mutex, otherwise the handler could test it, miss the
    // notification and sleep for good.
    std::lock_guard lock(mu);
    go = true;
  }
  cv.notify_all();
  // Joining comes before reading the capture and older, both of which the thread still writes to.
  behind.join();
  err = ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(newer) << newer.error().debug();
  EXPECT_EQ(newer->serial, 43u);
  ASSERT_TRUE(older && *older) << older->error().debug();
  // The older fetch answers with the stored 43 and not its own 42, so both callers end up with the
  // same configuration.
  EXPECT_EQ((*older)->serial, 43u);
  EXPECT_EQ(read_file(cache / "manifest.json"), test::sample_manifest(43));
  EXPECT_EQ(read_file(cache / "manifest.json.sig"), signer.sign(test::sample_manifest(43)) + "\n");
  EXPECT_EQ(err, "[manifest] manifeste reçu plus ancien que le cache (42 < 43), ignoré\n");
}

}  // namespace
}  // namespace tavrin
