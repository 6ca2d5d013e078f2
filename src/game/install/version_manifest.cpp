/*
 * Decodes the published version list from JSON text into a VersionManifest. Control goes down
 * through callbacks: the document reader calls the manifest reader, whose single field hands its
 * array to the list reader, which reads each element as a ManifestEntry.
 */
#include "game/install/version_manifest.h"

#include "support/json_fields.h"

namespace tavrin {

namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::Status;

Status read_entry(Reader& r, ManifestEntry& out) {
  // Static, so the field table is built on the first call and reused for each later entry of the
  // list.
  static const std::vector<Field<ManifestEntry>> fields = {
      json::member("id", Presence::Required, &ManifestEntry::id),
      json::member("url", Presence::Required, &ManifestEntry::url),
      json::member("sha1", Presence::Required, &ManifestEntry::sha1),
  };
  return json::read_record(r, "ManifestEntry", fields, out);
}

Status read_entries(Reader& r, std::vector<ManifestEntry>& out) {
  return json::read_list(r, out, read_entry);
}

Status read_manifest(Reader& r, VersionManifest& out) {
  static const std::vector<Field<VersionManifest>> fields = {
      json::field("versions", Presence::Required, &VersionManifest::versions, read_entries),
  };
  return json::read_record(r, "VersionManifest", fields, out);
}

}  // namespace

json::R<VersionManifest> decode_version_manifest(std::string_view doc) {
  return json::read_document<VersionManifest>(doc, read_manifest);
}

}  // namespace tavrin
