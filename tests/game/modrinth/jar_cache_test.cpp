#include "game/modrinth/jar_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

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
      {"rewritten in place, size and time kept",
       [](const fs::path& p, const std::string& bytes) {
         test::write_file(p, bytes);
         set_mtime(p, kPast);
       },
       false},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JarCache cache;
    const fs::path p = dir() / "mod.jar";
    test::write_file(p, a);
    set_mtime(p, kPast);
    EXPECT_EQ(version_of(cache, p), "1.a");
    EXPECT_EQ(digest(cache, p), crypto::sha512_hex(a));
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
  EXPECT_EQ(digest(cache, p), crypto::sha512_hex(a));
  EXPECT_EQ(version_of(cache, p), "1.a");
  // A file that is no archive is an answer, not a failure: kept like any other.
  const fs::path text = dir() / "text.jar";
  test::write_file(text, "not a zip");
  set_mtime(text, kPast);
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
    EXPECT_EQ(version_of(cache, jars.back()), "1.a");
  }
  EXPECT_EQ(cache.size(), 2u);

  const fs::path elsewhere = home.home() / "other" / "1.jar";
  test::write_file(elsewhere, b);
  set_mtime(elsewhere, kPast);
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
