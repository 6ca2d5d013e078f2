// Against the session's real gnome-keyring. Tests run in parallel in one keyring, so every
// test works on keys of its own.
#include "auth/secret_store.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "build_settings.h"
#include "fixtures/keyring_tool.h"

namespace tavrin {
namespace {

using test::keyring_clear;
using test::keyring_items;
using test::keyring_lookup;
using test::keyring_store;

// The outside tool looks entries up by this service name, so it has to be the one the store files
// its entries under; otherwise the checks made from outside would find nothing.
const char* const kService = settings::kAppId;

// A key no other test uses.
std::string unique_key(std::string_view tag = "") {
  // GoogleTest gives null here when no test is running, so call this from a test body or from a
  // thread that the body joins.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The test name keeps tests apart, the process id keeps parallel runs apart, and the tag
  // separates several keys inside one test.
  return std::string("test-") + info->name() + "-" + std::to_string(getpid()) + std::string(tag);
}

// Session keys are built from the profile id, so tests that save sessions can't use unique_key and
// need a fresh id instead. Dashes go in before digits 8, 12, 16 and 20, which gives the 8-4-4-4-12
// grouping that session_key asks for.
std::string random_uuid() {
  static const char* hex = "0123456789abcdef";
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    s += hex[rd() % 16];
  }
  return s;
}

// The user names under the service that belong to key K: K itself, "v2:K" and its chunks.
std::set<std::string> entries_of(const std::string& key) {
  std::set<std::string> out;
  for (const auto& item : keyring_items(kService)) {
    // The "#" belongs to the prefix: without it the key "K-1" would also pick up the entries of
    // "K-10".
    if (item.user == key || item.user == "v2:" + key || item.user.starts_with("v2:" + key + "#"))
      out.insert(item.user);
  }
  return out;
}

// The first chunk carries no number and the later ones count from 1, so three chunks give "v2:K",
// "v2:K#1" and "v2:K#2". The plain name K is left out, so comparing with entries_of also proves
// that no plain entry is left.
std::set<std::string> chunked_names(const std::string& key, std::size_t chunks) {
  std::set<std::string> out{"v2:" + key};
  for (std::size_t n = 1; n < chunks; ++n) out.insert("v2:" + key + "#" + std::to_string(n));
  return out;
}

// Bytes whose chunk order shows: each 2000-byte block has its own letter.
std::string patterned(std::size_t size) {
  // A size of 2001 gives 2000 times "a" and then one "b", so a chunk that is lost, doubled or
  // swapped with its neighbour changes the text.
  std::string v(size, 'a');
  for (std::size_t i = 0; i < size; ++i)
    v[i] = static_cast<char>('a' + (i / kSecretChunkBytes) % 26);
  return v;
}

// A failed read is recorded as a test failure here and then returned as none. A test that expects
// none therefore still fails when the store reported an error.
std::optional<std::string> read_ok(const std::string& key) {
  auto r = read_secret(key);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  return r.ok() ? *r : std::nullopt;
}

// ASSERT_TRUE needs a function that returns void, and it leaves just this helper: the calling test
// is marked as failed but runs on.
void write_ok(const std::string& key, std::string_view value) {
  auto w = write_secret(key, value);
  ASSERT_TRUE(w.ok()) << w.error().text();
}

struct ChunkCase {
  std::size_t size;
  std::size_t chunks;
  std::size_t last_chunk;  // bytes in the last chunk entry (the head counts its count byte)
};

// Writes a value of the case's size, checks every entry from outside, reads it back, deletes.
void check_chunks(const ChunkCase& c) {
  // The same checks run for several sizes, so the size is attached to any failure message.
  SCOPED_TRACE(c.size);
  const std::string key = unique_key("-" + std::to_string(c.size));
  const std::string value = patterned(c.size);
  write_ok(key, value);
  EXPECT_EQ(entries_of(key), chunked_names(key, c.chunks));

  auto head = keyring_lookup(kService, "v2:" + key);
  ASSERT_TRUE(head);
  ASSERT_FALSE(head->empty());
  // The count is one raw byte. Without the cast, 255 would compare as -1 where char is signed.
  EXPECT_EQ(static_cast<unsigned char>((*head)[0]), c.chunks);
  // The head holds the count byte plus at most one full chunk: 1 byte for an empty value, 2001
  // bytes for a value of 4001.
  EXPECT_EQ(head->size(), 1 + std::min(c.size, kSecretChunkBytes));
  EXPECT_EQ(head->substr(1), value.substr(0, kSecretChunkBytes));
  // With a single chunk the head is also the last chunk and its size is already checked, so
  // last_chunk matters from two chunks on.
  if (c.chunks > 1) {
    auto last = keyring_lookup(kService, "v2:" + key + "#" + std::to_string(c.chunks - 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), c.last_chunk);
    // For 4001 bytes in three chunks the last one starts at 2 * 2000 = 4000 and holds a single
    // byte.
    EXPECT_EQ(*last, value.substr((c.chunks - 1) * kSecretChunkBytes));
  }
  auto back = read_ok(key);
  ASSERT_TRUE(back) << "an empty value reads back as the empty text, not none";
  // Comparing inside EXPECT_TRUE keeps a failure from printing both values, which can be 510000
  // bytes long.
  EXPECT_TRUE(*back == value);
  ASSERT_TRUE(delete_secret(key).ok());
  EXPECT_TRUE(entries_of(key).empty());
}

TEST(SecretStore, ChunkSizesAtTheBoundaries) {
  // The sizes sit on both sides of the limits: 2000 bytes still fit beside the count byte in the
  // head, 2001 open a second entry with one byte, 4000 fill two chunks exactly and 4001 open a
  // third.
  const ChunkCase cases[] = {{0, 1, 1},    {1, 1, 2},       {2000, 1, 2001},
                             {2001, 2, 1}, {4000, 2, 2000}, {4001, 3, 1}};
  for (const auto& c : cases) check_chunks(c);
}

// Slow: the keyring daemon saves its file after each of the 255 writes.
TEST(SecretStore, LargestSecretTakes255Chunks) { check_chunks({510000, 255, 2000}); }

TEST(SecretStore, EntriesCarryTheirAttributesAndLabel) {
  const std::string key = unique_key();
  // 2500 bytes make two chunks, so the labels of both a head and a numbered chunk are seen.
  write_ok(key, patterned(2500));
  std::set<std::string> labels;
  for (const auto& item : keyring_items(kService))
    if (item.user.starts_with("v2:" + key)) labels.insert(item.label);
  // The label contains the whole user name, so the "#1" of the second chunk has to show up in it
  // as well.
  EXPECT_EQ(labels, (std::set<std::string>{"keyring:v2:" + key + "@fr.tavringames.launcher",
                                           "keyring:v2:" + key + "#1@fr.tavringames.launcher"}));
  ASSERT_TRUE(delete_secret(key).ok());
}

TEST(SecretStore, OverLargeSecretIsRefusedAndNothingChanges) {
  const std::string key = unique_key();
  write_ok(key, "old value");
  // The limit is 255 * 2000 = 510000 bytes. One byte more would need a 256th chunk, and that count
  // does not fit into the single count byte.
  auto w = write_secret(key, std::string(510001, 'x'));
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind, keyring::KeyringError::Kind::Invalid);
  // The error text may end up in front of a user or in a log, so it must not quote any of the
  // secret.
  EXPECT_EQ(w.error().text().find("xxx"), std::string::npos);
  // The refusal has to come before the first entry is touched: the old head is still there alone
  // and still reads back.
  EXPECT_EQ(entries_of(key), chunked_names(key, 1));
  EXPECT_EQ(read_ok(key), "old value");

  // For a key that held nothing, a refused write must not leave a first few chunks behind.
  const std::string fresh = unique_key("-fresh");
  EXPECT_FALSE(write_secret(fresh, std::string(600000, 'y')).ok());
  EXPECT_TRUE(entries_of(fresh).empty());
  ASSERT_TRUE(delete_secret(key).ok());
}

TEST(SecretStore, MultiByteCharactersAcrossChunkBoundariesSurvive) {
  // "é" is cut after its first byte; the emoji straddles the next boundary by two bytes.
  const std::string value = std::string(1999, 'a') + "é" + std::string(1997, 'b') + "😀" + "z";
  const std::string key = unique_key();
  write_ok(key, value);
  auto head = keyring_lookup(kService, "v2:" + key);
  ASSERT_TRUE(head);
  EXPECT_EQ(static_cast<unsigned char>(head->back()), 0xC3);  // the cut falls inside "é"
  // The value has 1999 + 2 + 1997 + 4 + 1 = 4003 bytes, so two full chunks are followed by one of
  // 3 bytes.
  EXPECT_EQ(entries_of(key), chunked_names(key, 3));
  // The chunks are not valid UTF-8 one by one, so the text check can succeed only on the joined
  // value.
  EXPECT_EQ(read_ok(key), value);
  ASSERT_TRUE(delete_secret(key).ok());
}

TEST(SecretStore, OverwritingLeavesNoStaleChunk) {
  const std::string key = unique_key();
  // 5000 bytes take the head, "#1" and "#2"; the short value below needs the head alone, so that
  // write must also remove the two numbered entries.
  write_ok(key, patterned(5000));
  EXPECT_EQ(entries_of(key), chunked_names(key, 3));
  write_ok(key, "short");
  EXPECT_EQ(entries_of(key), chunked_names(key, 1));
  EXPECT_EQ(read_ok(key), "short");
  ASSERT_TRUE(delete_secret(key).ok());
  EXPECT_TRUE(entries_of(key).empty());
}

TEST(SecretStore, OlderPlainEntryIsReadThenReplacedOrDeleted) {
  const std::string written = unique_key("-written");
  // Stored from outside under the bare key, without "v2:" and without a count byte, which is the
  // plain form that read_secret falls back to.
  ASSERT_TRUE(keyring_store(kService, written, "plain texte é"));
  EXPECT_EQ(read_ok(written), "plain texte é");
  write_ok(written, "new");
  // The expected set has no plain name, so the write must have removed the plain entry as well as
  // stored the new head.
  EXPECT_EQ(entries_of(written), chunked_names(written, 1));
  EXPECT_EQ(read_ok(written), "new");
  ASSERT_TRUE(delete_secret(written).ok());

  const std::string deleted = unique_key("-deleted");
  ASSERT_TRUE(keyring_store(kService, deleted, "plain"));
  // delete_secret has to cover the plain form too, even when no chunked entry exists for the key.
  ASSERT_TRUE(delete_secret(deleted).ok());
  EXPECT_TRUE(entries_of(deleted).empty());
  EXPECT_EQ(read_ok(deleted), std::nullopt);
}

// How the older single entries are migrated: read whole as text, then removed. Unique
// names stand in for the two fixed ones, which other suites' tests may touch meanwhile.
TEST(SecretStore, SingleEntriesReadAsTextAndRemoved) {
  const std::string uuid = random_uuid();
  const std::string session_entry = unique_key("-session"), refresh_entry = unique_key("-refresh");
  // The record is spelled out by hand instead of coming from session_record, so the test keeps its
  // own copy of the stored format.
  const std::string record =
      R"({"profile":{"uuid":")" + uuid +
      R"(","name":"Old","skin":null,"capes":[]},"minecraft_token":"m","expires_at":5})";
  ASSERT_TRUE(keyring_store(kService, session_entry, record));
  ASSERT_TRUE(keyring_store(kService, refresh_entry, "refresh-token"));

  // credential_entry addresses one entry by its exact name, so the text comes back whole, with no
  // count byte taken off and no chunks joined.
  auto entry = credential_entry(session_entry);
  ASSERT_TRUE(entry.ok());
  auto text = entry->get_password();
  ASSERT_TRUE(text.ok()) << text.error().text();
  auto session = parse_session(*text);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->profile.uuid, uuid);
  auto refresh = credential_entry(refresh_entry)->get_password();
  ASSERT_TRUE(refresh.ok());
  EXPECT_EQ(*refresh, "refresh-token");

  ASSERT_TRUE(delete_plain_entry(session_entry).ok());
  ASSERT_TRUE(delete_plain_entry(refresh_entry).ok());
  EXPECT_TRUE(entries_of(session_entry).empty());
  EXPECT_TRUE(entries_of(refresh_entry).empty());
  // A missing entry is an error at this level, and is_no_entry tells it apart from a store that
  // failed.
  auto again = credential_entry(session_entry)->get_password();
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().is_no_entry());
  // Deleting a plain entry that is already gone succeeds, so the removal can be repeated without
  // harm.
  EXPECT_TRUE(delete_plain_entry(session_entry).ok());
}

TEST(SecretStore, ChunkedFormWinsOverPlainEvenWhenUnusable) {
  const std::string key = unique_key();
  ASSERT_TRUE(keyring_store(kService, key, "plain"));
  // The count byte says one chunk, but 0xFF can't occur in UTF-8, so the joined value is no text.
  ASSERT_TRUE(keyring_store(kService, "v2:" + key, std::string("\x01\xff", 2)));  // not UTF-8
  // The result is none, not "plain": once a head exists, the plain entry is no longer looked at,
  // however broken the chunked form is.
  EXPECT_EQ(read_ok(key), std::nullopt);
  // The literal is in two pieces because \x takes in every hex digit that follows, and the "c" of
  // "chunked" is one.
  ASSERT_TRUE(keyring_store(kService, "v2:" + key,
                            "\x01"
                            "chunked"));
  EXPECT_EQ(read_ok(key), "chunked");
  ASSERT_TRUE(delete_secret(key).ok());
  // Both forms existed side by side, and one delete_secret call has to clear them together.
  EXPECT_TRUE(entries_of(key).empty());
}

TEST(SecretStore, UnusableSecretsReadAsNone) {
  const std::string missing_chunk = unique_key("-missing");
  // 2001 bytes give a head that counts two chunks and a "#1" entry with the last byte. Clearing
  // "#1" from outside leaves a head that promises more than is there.
  write_ok(missing_chunk, patterned(2001));
  keyring_clear(kService, "v2:" + missing_chunk + "#1");
  EXPECT_EQ(read_ok(missing_chunk), std::nullopt);
  // Deleting must work on a damaged secret too; the chunk that is already missing is no reason to
  // fail.
  ASSERT_TRUE(delete_secret(missing_chunk).ok());
  EXPECT_TRUE(entries_of(missing_chunk).empty());

  // A zero-byte head is written through the wrapper: secret-tool refuses empty secrets.
  const std::string empty_head = unique_key("-empty");
  auto entry = credential_entry("v2:" + empty_head);
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE(entry->set_secret("").ok());
  // The plain entry holds a good value, so a read that wrongly fell back to it would return
  // "plain" instead of none.
  ASSERT_TRUE(keyring_store(kService, empty_head, "plain"));
  EXPECT_EQ(read_ok(empty_head), std::nullopt) << "the plain entry is not consulted";
  ASSERT_TRUE(delete_secret(empty_head).ok());
  EXPECT_TRUE(entries_of(empty_head).empty());

  const std::string never = unique_key("-never");
  // For a key that was never written, reading gives none and both ways of deleting succeed, so
  // callers need not check first.
  EXPECT_EQ(read_ok(never), std::nullopt);
  EXPECT_TRUE(delete_secret(never).ok());
  EXPECT_TRUE(delete_plain_entry(never).ok());
}

TEST(SecretStore, PlainEntryThatIsNotTextIsAStoreFailure) {
  const std::string key = unique_key();
  // 0xC3 opens a two-byte UTF-8 character whose second byte is missing.
  ASSERT_TRUE(keyring_store(kService, key, std::string("ab\xc3", 3)));
  // read_secret is called directly, since read_ok would count the expected error as a test
  // failure.
  auto r = read_secret(key);
  ASSERT_FALSE(r.ok());
  // Here the plain form differs from the chunked one: broken text in a chunked value reads as
  // none, while in a plain entry it is an error.
  EXPECT_EQ(r.error().kind, keyring::KeyringError::Kind::BadEncoding);
  ASSERT_TRUE(delete_plain_entry(key).ok());
  EXPECT_TRUE(entries_of(key).empty());
}

TEST(SecretStore, WrapperReportsMissingEntriesAsTheirOwnKind) {
  auto entry = credential_entry(unique_key());
  ASSERT_TRUE(entry.ok());
  auto got = entry->get_secret();
  ASSERT_FALSE(got.ok());
  // The wrapper reports a missing entry as an error of its own kind, while read_secret gives none
  // and delete_secret succeeds for such a key.
  EXPECT_TRUE(got.error().is_no_entry());
  auto gone = entry->delete_credential();
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().is_no_entry());
}

TEST(SecretStore, FirstUseFromManyThreadsAtOnce) {
  // The threads compete to open the store, provided that nothing in this process has used it
  // before; the eight keys are separate, so opening is what they share.
  std::vector<std::thread> threads;
  // The results are int rather than bool because vector<bool> packs its elements into shared
  // words, and threads setting neighbouring ones would race.
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value: the loop goes on changing i while the threads run.
    threads.emplace_back([&, i] {
      const std::string key = unique_key("-" + std::to_string(i));
      // The sizes run from 2500 to 2507, so a value read back from another thread's key would not
      // match.
      const std::string value = patterned(2500 + i);
      // An early return leaves this thread's result at 0, which the comparison after the joins
      // reports.
      if (!write_secret(key, value).ok()) return;
      auto back = read_secret(key);
      ok[i] = back.ok() && *back == value && delete_secret(key).ok();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, std::vector<int>(8, 1));
}

// Two commands may rewrite and read one account's secret at once (two refreshes, a skin change
// beside a switch): a reader sees one whole value, never the gap of a rewrite or a mix of two.
TEST(SecretStore, ConcurrentRewritesAndReadsOfOneKey) {
  const std::string key = unique_key();
  // The values take three chunks (6000 bytes) and two (3999 bytes) and use different letters. Each
  // change from one to the other adds or removes a chunk, and any mix equals neither value.
  const std::string three(3 * kSecretChunkBytes, 'a'), two(2 * kSecretChunkBytes - 1, 'b');
  // A whole value is in place before the threads start, so a read that finds none can only have
  // seen a gap.
  ASSERT_TRUE(write_secret(key, three).ok());
  std::atomic<int> writers_left{2};
  auto rewrite = [&](const std::string& value) {
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(write_secret(key, value).ok());
    // Counted down after a writer's last write, so the reading loop goes on for as long as either
    // writer may still be rewriting.
    --writers_left;
  };
  std::thread first(rewrite, three), second(rewrite, two);
  std::set<std::string> seen;
  int reads = 0;
  // The loop reads at least once, even if both writers finish before it starts.
  do {
    auto got = read_secret(key);
    seen.insert(!got.ok()        ? "failed"
                : !*got          ? "none"
                : **got == three ? "three"
                : **got == two   ? "two"
                                 : "mixed");
    ++reads;
  } while (writers_left > 0);
  first.join();
  second.join();
  seen.erase("three");
  seen.erase("two");
  // The message is built only when the check fails. The set then has at least one element, so
  // reading its first one is valid.
  EXPECT_TRUE(seen.empty()) << "after " << reads << " reads, also " << *seen.begin();
  // Either writer may have come last, so both values are right here, but it must be one of them in
  // full.
  auto last = read_secret(key);
  ASSERT_TRUE(last.ok() && *last);
  EXPECT_TRUE(**last == three || **last == two);
  EXPECT_TRUE(delete_secret(key).ok());
}

TEST(AccountKeys, OnlyDashedUuidsBecomeKeys) {
  // Upper-case hex digits are accepted, and the id goes into the key without a change of case.
  EXPECT_EQ(session_key("01234567-89ab-cdef-0123-456789ABCDEF"),
            "session:01234567-89ab-cdef-0123-456789ABCDEF");
  EXPECT_EQ(refresh_key("01234567-89ab-cdef-0123-456789abcdef"),
            "refresh:01234567-89ab-cdef-0123-456789abcdef");
  // An id is refused for a wrong length, a character that is no hex digit or a missing dash. The
  // ones ending in "#1" matter most: "#" separates a key from its chunk number, so such an id
  // could name a chunk of another account's secret.
  const char* refused[] = {
      "",
      "0123456789abcdef0123456789abcdef",
      "01234567-89ab-cdef-0123-456789abcde#1",
      "01234567-89ab-cdef-0123-456789abcdef#1",
      "01234567-89ab-cdef-0123-456789abcdeg",
      "01234567_89ab-cdef-0123-456789abcdef",
      "../../../../../../../../../../../..",
      "01234567-89ab-cdef-0123-456789abcdef ",
  };
  for (const char* id : refused) {
    EXPECT_FALSE(session_key(id)) << id;
    EXPECT_FALSE(refresh_key(id)) << id;
  }
}

TEST(SaveSession, StoresTheRecordWithoutSkinOrCapes) {
  // save_session derives the key from the profile id, so a random id is what keeps this test's
  // entry its own.
  const std::string uuid = random_uuid();
  const Session s{Profile{uuid,
                          "Zoé",
                          SkinInfo{"https://t/s", "slim"},
                          {CapeInfo{"c1", "A", "https://t/1", true},
                           CapeInfo{"c2", "B", "https://t/2", false}}},
                  "token-value", 1700000123};
  // Skin and capes are left out of the stored record only; the caller's session must keep them.
  const Session before = s;
  ASSERT_TRUE(save_session(s).ok());
  EXPECT_EQ(s, before);
  const std::string key = "session:" + uuid;
  auto head = keyring_lookup(kService, "v2:" + key);
  ASSERT_TRUE(head);
  // The exact bytes are compared: the count byte 1, then compact JSON with its members in a fixed
  // order.
  EXPECT_EQ(
      *head,
      "\x01{\"profile\":{\"uuid\":\"" + uuid +
          "\",\"name\":\"Zoé\",\"skin\":null,\"capes\":[]},\"minecraft_token\":\"token-value\","
          "\"expires_at\":1700000123}");
  auto text = read_ok(key);
  ASSERT_TRUE(text);
  auto back = parse_session(*text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, (Session{Profile{uuid, "Zoé", std::nullopt, {}}, "token-value", 1700000123}));
  ASSERT_TRUE(delete_secret(key).ok());
}

TEST(SaveSession, RefusesAProfileIdThatIsNoUuid) {
  const std::string uuid = random_uuid();
  // This id would land on the first chunk entry of another account's session record.
  const Session s{Profile{uuid + "#1", "A", std::nullopt, {}}, "t", 1};
  auto saved = save_session(s);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind, keyring::KeyringError::Kind::Invalid);
  // Both names are checked because a record saved under the bad id would be "v2:session:U#1",
  // which entries_of also counts among the entries of "session:U".
  EXPECT_TRUE(entries_of("session:" + uuid).empty());
  EXPECT_TRUE(entries_of("session:" + uuid + "#1").empty());
}

TEST(RefreshSessionProfile, StoresTheNewProfileWithTheSameToken) {
  const std::string uuid = random_uuid();
  // The reply carries the id without dashes. It has to get them back, or the new record would not
  // be stored under the key of the same account.
  std::string bare = uuid;
  bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
  const Session old{Profile{uuid, "Old", std::nullopt, {}}, "tok", 42};
  const auto reply = nlohmann::json::parse(
      R"({"id":")" + bare +
      R"(","name":"New","skins":[{"state":"ACTIVE","url":"http://t/s","variant":"SLIM"}],
          "capes":[{"id":"c","state":"ACTIVE","url":"http://t/c"}]})");
  auto fresh = refresh_session_profile(old, reply);
  ASSERT_TRUE(fresh.ok()) << fresh.error().message();
  // The returned session takes its profile from the reply, with https addresses, "slim" in lower
  // case and the default cape name, and its token and expiry from the old session.
  EXPECT_EQ(*fresh, (Session{Profile{uuid,
                                     "New",
                                     SkinInfo{"https://t/s", "slim"},
                                     {CapeInfo{"c", "Cape", "https://t/c", true}}},
                             "tok", 42}));
  EXPECT_EQ(old.profile.name, "Old");
  auto stored = read_ok("session:" + uuid);
  ASSERT_TRUE(stored);
  auto back = parse_session(*stored);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->profile.name, "New");
  // The returned session has the skin, but the stored record leaves it out, as save_session does.
  EXPECT_FALSE(back->profile.skin);

  // This reply has an id but no name, so no profile can be read from it.
  auto bad = refresh_session_profile(old, nlohmann::json::parse(R"({"id":")" + bare + R"("})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "Échec à l'étape profil Minecraft (HTTP 200).");
  // The record from the first call is still there: the reply must be read successfully before
  // anything is saved.
  EXPECT_EQ(parse_session(*read_ok("session:" + uuid))->profile.name, "New");
  ASSERT_TRUE(delete_secret("session:" + uuid).ok());
}

// Without a session bus the store cannot open, and every call of the process fails with
// the same text. It runs in a fresh process, since the store opens once per process.
int every_call_fails_without_a_bus() {
  const std::string want =
      "Coffre du système indisponible : the Secret Service is not available on the session bus";
  int bad = 0;
  // This runs in the death test's child process, which passes back its exit code and stderr.
  // Mismatches are therefore printed and counted instead of being raised as GoogleTest failures.
  auto check = [&](const char* what, const std::string& got) {
    if (got != want) {
      std::fprintf(stderr, "%s: %s\n", what, got.c_str());
      ++bad;
    }
  };
  // Store errors are wrapped as AuthError so that their texts compare with
  // refresh_session_profile, which already returns one.
  auto store_text = [](const keyring::KeyringError& e) {
    return AuthError::secret_store(e).message();
  };
  const Session s{Profile{"01234567-89ab-cdef-0123-456789abcdef", "A", std::nullopt, {}}, "t", 1};
  // The second round shows that the failure is lasting: later calls give the same text as the
  // first ones.
  for (int round = 0; round < 2; ++round) {
    auto e = credential_entry("x");
    check("credential_entry", e.ok() ? "ok" : store_text(e.error()));
    auto w = write_secret("k", "v");
    check("write_secret", w.ok() ? "ok" : store_text(w.error()));
    auto r = read_secret("k");
    check("read_secret", r.ok() ? "ok" : store_text(r.error()));
    auto d = delete_secret("k");
    check("delete_secret", d.ok() ? "ok" : store_text(d.error()));
    auto p = delete_plain_entry(kLegacySessionEntry);
    check("delete_plain_entry", p.ok() ? "ok" : store_text(p.error()));
    auto v = save_session(s);
    check("save_session", v.ok() ? "ok" : store_text(v.error()));
    // The reply is a valid profile, so the failure must come from saving the session and not from
    // reading the reply.
    auto f = refresh_session_profile(
        s, nlohmann::json::parse(R"({"id":"0123456789abcdef0123456789abcdef","name":"A"})"));
    check("refresh_session_profile", f.ok() ? "ok" : f.error().message());
  }
  return bad;
}

TEST(SecretStoreDeathTest, EveryCallFailsWithoutASessionBus) {
  // The "threadsafe" style starts the test binary again for the child. A plain fork would inherit
  // a store that an earlier test had already opened, and the calls would then succeed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
  // variable changes.
  const std::string old = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-no-bus", 1);
  EXPECT_EXIT(std::exit(every_call_fails_without_a_bus() == 0 ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
  // Later tests in this process need the real bus again. A variable that was not set is removed,
  // since an empty one is not the same as none.
  if (saved)
    setenv("DBUS_SESSION_BUS_ADDRESS", old.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace tavrin
