/*
 * Checks that entries of an in-memory zip are found by exact name and read within a byte limit.
 * Each archive starts as make_zip output, goes through ZipArchive::from_bytes, and is read by
 * open_entry followed by read_all. Damaged archives are that same output with a few bytes
 * overwritten, so the rest of the structure stays as built.
 */
#include "support/zip_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/zip_builder.h"

namespace tavrin {
namespace {

using test::make_zip;

// Rewrites the uncompressed size that both headers of `name` declare.
void declare_size(std::string& zip, const std::string& name, std::uint32_t size) {
  // Searches by signature, then compares the name found `name_at` bytes after it; both offsets
  // count from the signature. The size is written lowest byte first, so 100 becomes 64 00 00 00 in
  // hex.
  auto patch = [&](const char* sig, std::size_t size_at, std::size_t name_at) {
    for (auto at = zip.find(sig, 0, 4); at != std::string::npos; at = zip.find(sig, at + 1, 4)) {
      if (zip.compare(at + name_at, name.size(), name) != 0) continue;
      for (int i = 0; i < 4; ++i)
        zip[at + size_at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
      return;
    }
    FAIL() << "header not found";
  };
  patch("PK\x03\x04", 22, 30);
  patch("PK\x01\x02", 24, 46);
}

TEST(ZipArchive, OpensEntriesByExactNameAndListsNames) {
  const std::string bytes = make_zip({{"a.txt", "alpha"}, {"dir/B.txt", "beta"}});
  auto z = ZipArchive::from_bytes(bytes);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->names(), (std::vector<std::string>{"a.txt", "dir/B.txt"}));
  EXPECT_FALSE(z->open_entry("A.txt"));
  EXPECT_FALSE(z->open_entry("B.txt"));
  auto e = z->open_entry("dir/B.txt");
  ASSERT_TRUE(e);
  auto data = e->read_all(1024);
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, "beta");
}

TEST(ZipArchive, ReadIsBoundedAndChecked) {
  const std::string big(5 * 1024 * 1024, 'a');
  struct Case {
    const char* name;
    std::string zip;
    std::size_t limit;
    std::optional<ZipReadError> want;  // nothing: the read succeeds
  };
  std::string lying = make_zip({{"big", big}});
  // A small declared size must not let a larger stream through.
  declare_size(lying, "big", 100);
  std::string bad_crc = make_zip({{"f", "hello world", test::ZipMember::Method::Store}});
  // The member is stored uncompressed, so its text can be found in the archive. Changing one
  // letter keeps the length right and leaves the CRC as the only mismatch.
  bad_crc[bad_crc.find("hello")] = 'j';
  const std::vector<Case> cases = {
      {"declared size over the limit", make_zip({{"big", big}}), 4 * 1024 * 1024,
       ZipReadError::TooLarge},
      {"exactly at the limit", make_zip({{"big", big}}), big.size(), std::nullopt},
      {"declared size lies", lying, 4 * 1024 * 1024, ZipReadError::TooLarge},
      {"CRC mismatch", bad_crc, 1024, ZipReadError::Damaged},
  };
  for (const auto& c : cases) {
    auto z = ZipArchive::from_bytes(c.zip);
    ASSERT_TRUE(z) << c.name;
    auto e = z->open_entry(z->names().front());
    ASSERT_TRUE(e) << c.name;
    auto r = e->read_all(c.limit);
    if (c.want) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.want) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name;
      // The one successful row reads `big`; another would need its own expected size.
      EXPECT_EQ(r->size(), big.size());
    }
  }
}

}  // namespace
}  // namespace tavrin
