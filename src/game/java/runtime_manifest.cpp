/*
 * Decodes the two JSON documents that a Java runtime install needs: the index, which leads from
 * platform and component to manifest addresses, and a manifest of files. Small readers are passed
 * to one another as callbacks, one for each level of nesting, and flatten inner objects into a
 * single struct. A file entry is the exception: its text is taken whole and read twice, once for
 * its tag and once for its fields.
 */
#include "game/java/runtime_manifest.h"

#include "support/json_fields.h"

namespace tavrin {

namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::Status;

Status read_runtime_entry(Reader& r, RuntimeEntry& out) {
  static const std::vector<Field<RuntimeEntry>> ref_fields = {
      json::member("url", Presence::Required, &RuntimeEntry::manifest_url),
  };
  // The nested object is flattened: {"manifest": {"url": "u"}} ends as manifest_url "u", because
  // the inner read fills the same RuntimeEntry. The lambda needs no capture, since ref_fields is
  // static.
  static const std::vector<Field<RuntimeEntry>> fields = {
      {"manifest", Presence::Required,
       [](Reader& r, RuntimeEntry& e) {
         return json::read_record(r, "ManifestRef", ref_fields, e);
       }},
  };
  return json::read_record(r, "RuntimeEntry", fields, out);
}

Status read_entries(Reader& r, std::vector<RuntimeEntry>& out) {
  return json::read_list(r, out, read_runtime_entry);
}

Status read_components(Reader& r, std::unordered_map<std::string, std::vector<RuntimeEntry>>& out) {
  return json::read_map(r, out, read_entries);
}

Status read_index(Reader& r, RuntimeIndex& out) { return json::read_map(r, out, read_components); }

// The tag is already known when the fields are read. It still has its place in each variant's
// table, and its value is stepped over here.
Status skip_tag(Reader& r) { return r.skip(); }

Status read_raw(Reader& r, RuntimeRegularFile& out) {
  static const std::vector<Field<RuntimeRegularFile>> fields = {
      json::member("url", Presence::Required, &RuntimeRegularFile::url),
      json::member("sha1", Presence::Required, &RuntimeRegularFile::sha1),
      json::member("size", Presence::Required, &RuntimeRegularFile::size),
  };
  return json::read_record(r, "RawFile", fields, out);
}

// The "downloads" and "raw" levels have no struct of their own. The same RuntimeRegularFile is
// passed down through both, so url, sha1 and size land beside the executable flag.
Status read_file_downloads(Reader& r, RuntimeRegularFile& out) {
  static const std::vector<Field<RuntimeRegularFile>> fields = {
      {"raw", Presence::Required, read_raw},
  };
  return json::read_record(r, "FileDownloads", fields, out);
}

// The entry's variant is named by its "type" key, which may stand anywhere in the object:
// the tag is found first, then the whole entry is read with that variant's fields.
Status read_runtime_file(Reader& r, RuntimeFile& out) {
  // Taking the raw text moves r past the entire entry, which lets the two readers below each start
  // again from its beginning.
  auto raw = r.raw_value();
  if (!raw) return fail(std::move(raw).error());
  std::optional<std::size_t> tag;
  {
    Reader scan(*raw);
    TAVRIN_TRY(scan.begin_object("internally tagged enum RuntimeFile"));
    for (;;) {
      auto key = scan.next_key();
      if (!key) return fail(std::move(key).error());
      // An empty key marks the end of the object. The scan goes on to that point even after the
      // tag is found, which is how a second "type" is noticed.
      if (!*key) break;
      if (**key != "type") {
        TAVRIN_TRY(scan.skip());
        continue;
      }
      if (tag) return fail(r.error("duplicate field `type`"));
      // The result is an index into this list, and the switch below depends on its order: 0 is a
      // directory, 1 a file, and 2 a link, handled by the default case.
      auto v = scan.variant({"directory", "file", "link"}, "variant identifier");
      // Raised again through r, because scan knows only the entry's own text and not where that
      // stands in the document.
      if (!v) return fail(r.error(v.error().message));
      tag = *v;
    }
  }
  if (!tag) return fail(r.error("missing field `type`"));
  Reader sub(*raw);
  // A failure inside the entry is placed after the entry in the whole document.
  auto placed = [&](Status st) -> Status {
    if (!st) return fail(r.error(st.error().message));
    return {};
  };
  switch (*tag) {
    case 0: {
      static const std::vector<Field<RuntimeDirectory>> fields = {
          {"type", Presence::Required, [](Reader& r, RuntimeDirectory&) { return skip_tag(r); }},
      };
      RuntimeDirectory d;
      TAVRIN_TRY(placed(json::read_record(sub, "RuntimeDirectory", fields, d, false)));
      // Assigned only after the read has succeeded, so a failed entry leaves out as it was. The
      // other two cases do the same.
      out = d;
      return {};
    }
    case 1: {
      static const std::vector<Field<RuntimeRegularFile>> fields = {
          {"type", Presence::Required, [](Reader& r, RuntimeRegularFile&) { return skip_tag(r); }},
          json::member("executable", Presence::Defaulted, &RuntimeRegularFile::executable),
          {"downloads", Presence::Required, read_file_downloads},
      };
      RuntimeRegularFile f;
      TAVRIN_TRY(placed(json::read_record(sub, "RuntimeRegularFile", fields, f, false)));
      out = std::move(f);
      return {};
    }
    default: {
      static const std::vector<Field<RuntimeLink>> fields = {
          {"type", Presence::Required, [](Reader& r, RuntimeLink&) { return skip_tag(r); }},
          json::member("target", Presence::Required, &RuntimeLink::target),
      };
      RuntimeLink l;
      TAVRIN_TRY(placed(json::read_record(sub, "RuntimeLink", fields, l, false)));
      out = std::move(l);
      return {};
    }
  }
}

// The keys are stored as they come. install_java passes them through check_entries before it
// writes anything, and the ordered map then gives it a folder such as "bin" before "bin/java".
Status read_files(Reader& r, std::map<std::string, RuntimeFile>& out) {
  return json::read_map(r, out, read_runtime_file);
}

Status read_manifest(Reader& r, RuntimeManifest& out) {
  static const std::vector<Field<RuntimeManifest>> fields = {
      json::field("files", Presence::Required, &RuntimeManifest::files, read_files),
  };
  return json::read_record(r, "RuntimeManifest", fields, out);
}

}  // namespace

json::R<RuntimeIndex> decode_runtime_index(std::string_view doc) {
  return json::read_document<RuntimeIndex>(doc, read_index);
}

json::R<RuntimeManifest> decode_runtime_manifest(std::string_view doc) {
  return json::read_document<RuntimeManifest>(doc, read_manifest);
}

}  // namespace tavrin
