#include "game/modrinth/jar_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "fixtures/eventually.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/zip_builder.h"
#include "support/crypto.h"

namespace tavrin::modrinth {
namespace {
namespace fs = std::filesystem;

// Fabric jars of one size whose version (and so digest) differs with `tag`.
std::string jar(char tag) {
  return test::make_zip(
      {{"fabric.mod.json", R"({"id":"m","version":"1.)" + std::string(1, tag) + R"("})"},
       {"data.bin", std::string(4096, tag), test::ZipMember::Method::Store}});
}

std::string version_of(JarCache& cache, const fs::path& path) {
  const auto info = cache.inspect(path);
  if (!info) return "none";
  const auto* fabric = std::get_if<FabricMod>(&*info);
  return fabric ? fabric->version : "other";
}

std::string digest(JarCache& cache, const fs::path& path) {
  auto d = cache.sha512_hex(path);
  return d ? *d : "unreadable";
}

// A modification time well in the past, to the nanosecond.
constexpr std::timespec kPast{1614816000, 123456789};

void set_mtime(const fs::path& path, std::timespec t) {
  const std::timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Waits until the files were last changed two seconds ago: only then does the cache trust them,
// and no program can set a change time back.
void wait_until_settled(const std::vector<fs::path>& files) {
  std::time_t last = 0;
  for (const auto& p : files) {
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    last = std::max(last, st.st_ctim.tv_sec);
  }
  ASSERT_TRUE(test::eventually([&] { return std::time(nullptr) >= last + 2; },
                               std::chrono::seconds(10), std::chrono::milliseconds(50)));
}

std::timespec mtime_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

class JarCacheTest : public ::testing::Test {
 protected:
  fs::path dir() const { return home.home() / "mods"; }
  test::HomeSandbox home;
  const std::string a = jar('a'), b = jar('b');
};

TEST_F(JarCacheTest, AJarIsReadAgainOnlyWhenItsIdentityChanged) {
  ASSERT_EQ(a.size(), b.size());
  // How the jar becomes `b` after it was read as `a`, and whether the cache must see it.
  struct Case {
    const char* name;
    void (*change)(const fs::path& jar, const std::string& bytes);
    bool read_again;
  };
  const Case cases[] = {
      // As `cp -p` over it or `rsync --inplace -t` leave it: only the change time tells.
      {"rewritten in place, size and time kept",
       [](const fs::path& p, const std::string& bytes) {
         test::write_file(p, bytes);
         set_mtime(p, kPast);
       },
       true},
      {"rewritten in place, one nanosecond later",
       [](const fs::path& p, const std::string& bytes) {
         test::write_file(p, bytes);
         set_mtime(p, {kPast.tv_sec, kPast.tv_nsec + 1});
       },
       true},
      {"replaced by a rename, size and time kept",
       [](const fs::path& p, const std::string& bytes) {
         const fs::path other = p.string() + ".new";
         test::write_file(other, bytes);
         set_mtime(other, kPast);
         fs::rename(other, p);
       },
       true},
      {"left alone", [](const fs::path&, const std::string&) {}, false},
  };
  std::vector<fs::path> jars;
  for (const Case& c : cases) {
    jars.push_back(dir() / (std::string(c.name) + ".jar"));
    test::write_file(jars.back(), a);
    set_mtime(jars.back(), kPast);
  }
  wait_until_settled(jars);
  JarCache cache;
  for (std::size_t i = 0; i < jars.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path& p = jars[i];
    EXPECT_EQ(version_of(cache, p), "1.a");
    EXPECT_EQ(digest(cache, p), crypto::sha512_hex(a));
    EXPECT_EQ(cache.size(), i + 1);  // remembered
    c.change(p, b);
    const std::string& seen = c.read_again ? b : a;
    EXPECT_EQ(version_of(cache, p), c.read_again ? "1.b" : "1.a");
    EXPECT_EQ(digest(cache, p), crypto::sha512_hex(seen));
  }
}

TEST_F(JarCacheTest, AJarModifiedJustNowIsNotTrustedToItsTime) {
  // Two writes within one tick of the file system's clock can leave the same size and time.
  JarCache cache;
  const fs::path p = dir() / "fresh.jar";
  test::write_file(p, a);
  const std::timespec written = mtime_of(p);
  EXPECT_EQ(digest(cache, p), crypto::sha512_hex(a));
  EXPECT_EQ(version_of(cache, p), "1.a");
  test::write_file(p, b);
  set_mtime(p, written);
  EXPECT_EQ(digest(cache, p), crypto::sha512_hex(b));
  EXPECT_EQ(version_of(cache, p), "1.b");
}

TEST_F(JarCacheTest, FailuresAreNotKept) {
  JarCache cache;
  const fs::path p = dir() / "late.jar";
  EXPECT_FALSE(cache.sha512_hex(p));
  EXPECT_EQ(version_of(cache, p), "none");
  test::write_file(p, a);
  set_mtime(p, kPast);
  // A file that is no archive is an answer, not a failure: kept like any other.
  const fs::path text = dir() / "text.jar";
  test::write_file(text, "not a zip");
  set_mtime(text, kPast);
  wait_until_settled({p, text});
  EXPECT_EQ(digest(cache, p), crypto::sha512_hex(a));
  EXPECT_EQ(version_of(cache, p), "1.a");
  EXPECT_EQ(version_of(cache, text), "none");
  EXPECT_EQ(cache.size(), 2u);
}

TEST_F(JarCacheTest, EntriesAreBoundedAndForgottenWithTheirFiles) {
  JarCache cache(2);
  std::vector<fs::path> jars;
  for (const char* name : {"1.jar", "2.jar", "3.jar"}) {
    jars.push_back(dir() / name);
    test::write_file(jars.back(), a);
    set_mtime(jars.back(), kPast);
  }
  const fs::path elsewhere = home.home() / "other" / "1.jar";
  test::write_file(elsewhere, b);
  set_mtime(elsewhere, kPast);
  wait_until_settled({jars[0], jars[1], jars[2], elsewhere});
  for (const auto& p : jars) EXPECT_EQ(version_of(cache, p), "1.a");
  EXPECT_EQ(cache.size(), 2u);

  JarCache wide;
  for (const auto& p : jars) EXPECT_TRUE(wide.sha512_hex(p));
  EXPECT_TRUE(wide.sha512_hex(elsewhere));
  fs::remove(jars[1]);
  // Only the listed folder's entries go, and only those of files no longer listed.
  wide.keep_only(dir(), {jars[0], jars[2]});
  EXPECT_EQ(wide.size(), 3u);
  wide.keep_only(dir() / "", {});
  EXPECT_EQ(wide.size(), 1u);
  EXPECT_EQ(digest(wide, elsewhere), crypto::sha512_hex(b));
}

TEST_F(JarCacheTest, CallersOnManyThreadsShareIt) {
  JarCache cache(8);
  std::vector<fs::path> jars;
  for (int i = 0; i < 16; ++i) {
    jars.push_back(dir() / (std::to_string(i) + ".jar"));
    test::write_file(jars.back(), i % 2 ? b : a);
    set_mtime(jars.back(), kPast);
  }
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < jars.size(); ++i) {
          const std::size_t k = (i + static_cast<std::size_t>(t) * 5) % jars.size();
          const bool is_b = k % 2;
          if (digest(cache, jars[k]) != crypto::sha512_hex(is_b ? b : a)) ++wrong;
          if (version_of(cache, jars[k]) != (is_b ? "1.b" : "1.a")) ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(cache.size(), 8u);
}

}  // namespace
}  // namespace tavrin::modrinth
