/*
 * Reads the update feed and decides whether it offers something newer than the running version.
 * parse_feed reads the JSON document, keeps only the wanted platform's entry, compares versions,
 * and checks the package's address and signature format only for a newer one. The signature is
 * merely decoded here, not verified against a key. signed_version works on a signature's trusted
 * comment and is independent of the feed.
 */
#include "update/feed.h"

#include <fmt/format.h>

#include "support/crypto.h"
#include "support/json_fields.h"
#include "support/text.h"

namespace tavrin::update {
namespace {

// The package comes over https only: its signature is checked anyway, but a plain transfer could
// be watched or fed with junk on the way.
bool https_scheme(std::string_view url) {
  static constexpr std::string_view kPrefix = "https://";
  return ascii_iequals(url.substr(0, kPrefix.size()), kPrefix);
}

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Feed {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<PlatformEntry> entry;  // the wanted platform's
};

json::Status read_entry(json::Reader& r, PlatformEntry& out) {
  static const json::Record<PlatformEntry> record{
      "PlatformEntry",
      {
          json::member("url", json::Presence::Required, &PlatformEntry::url),
          json::member("signature", json::Presence::Required, &PlatformEntry::signature),
      },
      json::Forms::ObjectOnly};
  return record.read(r, out);
}

json::Status read_platforms(json::Reader& r, std::string_view platform, Feed& out) {
  TAVRIN_TRY(r.begin_object());
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(std::move(key).error());
    // A successful read that holds no key marks the end of the object.
    if (!*key) break;
    // The first entry for the platform wins and repeats are skipped. The value has to be consumed
    // even when unwanted, or the reader would not stand at the next key.
    if (**key != platform || out.entry) {
      TAVRIN_TRY(r.skip());
      continue;
    }
    PlatformEntry e;
    TAVRIN_TRY(read_entry(r, e));
    out.entry = std::move(e);
  }
  return r.end_object();
}

}  // namespace

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  static constexpr std::string_view kField = "version:";
  std::optional<std::string> found;
  std::size_t start = 0;
  // start ends up one past the size after the last field, which stops the loop. In
  // "a\tversion:0.4.0", 15 characters long, the fields begin at 0 and 2, then start becomes 16.
  // Adjacent separators only give empty fields, which do not match.
  while (start <= trusted_comment.size()) {
    std::size_t end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const std::string_view field = trusted_comment.substr(start, end - start);
    if (field.starts_with(kField)) {
      // A second version field makes the comment ambiguous, even if both name the same version.
      if (found) return std::nullopt;
      found = std::string(field.substr(kField.size()));
    }
    start = end + 1;
  }
  if (found && found->empty()) return std::nullopt;
  return found;
}

Result<std::optional<Update>, std::string> parse_feed(std::string_view body, const SemVer& current,
                                                      std::string_view platform) {
  // Built on each call, unlike the static record in read_entry, because the "platforms" reader
  // captures this call's platform.
  const json::Record<Feed> record{
      "Feed",
      {
          json::member("version", json::Presence::Required, &Feed::version),
          json::member("notes", json::Presence::Optional, &Feed::notes),
          json::member("pub_date", json::Presence::Optional, &Feed::pub_date),
          {"platforms", json::Presence::Required,
           [platform](json::Reader& r, Feed& f) { return read_platforms(r, platform, f); }},
      },
      json::Forms::ObjectOnly};
  auto feed =
      json::read_document<Feed>(body, [&](json::Reader& r, Feed& f) { return record.read(r, f); });
  if (!feed) return fail("flux de mises à jour illisible : " + feed.error().text());

  auto offered = SemVer::parse(feed->version);
  if (!offered)
    return fail(fmt::format("version « {} » du flux de mises à jour invalide", feed->version));
  // An equal or older version ends here, before the entry is looked at. A feed without a package
  // for this platform is therefore an error only when its version is newer.
  if (!(*offered > current)) return std::optional<Update>();

  if (!feed->entry)
    return fail(fmt::format("le flux de mises à jour ne propose aucun paquet pour {}", platform));
  if (!https_scheme(feed->entry->url))
    return fail(fmt::format("adresse de paquet invalide (https exigé) : {}", feed->entry->url));
  // The field is the base64 form of a whole signature file, so it is decoded first and the
  // resulting text parsed after.
  auto sig_file = crypto::base64_decode(feed->entry->signature);
  if (!sig_file) return fail(std::string("signature du paquet mal formée (base64 invalide)"));
  auto sig = minisign::parse_signature(*sig_file);
  if (!sig) return fail(std::move(sig).error());

  Update u;
  // Keeps the feed's own spelling rather than the parsed version, since it is later compared as
  // text with the version named in the signature.
  u.version = feed->version;
  u.notes = std::move(feed->notes);
  u.pub_date = std::move(feed->pub_date);
  u.url = std::move(feed->entry->url);
  u.signature = std::move(*sig);
  return std::optional<Update>(std::move(u));
}

}  // namespace tavrin::update
