/*
 * Builds the data of a project page from two API requests and writes it as the reply's JSON. The
 * project text is checked first, then the record is fetched and parsed, its gallery sorted, its
 * body rendered, and its author sought through a search. A failure up to the parsing ends the
 * whole call, while a failed author search only leaves that field empty. The JSON writer expects a
 * project already completed this way, since it neither sorts nor renders.
 */
#include "game/modrinth/project.h"

#include <algorithm>

#include "game/modrinth/search.h"
#include "game/mods/render_description.h"
#include "support/json_fields.h"

namespace tavrin::modrinth {
namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::Status;

// Gives the signed reader the shape json::field expects; on failure the output keeps its value.
Status read_i64(Reader& r, std::int64_t& out) {
  auto v = r.i64();
  if (!v) return fail(std::move(v).error());
  out = *v;
  return {};
}

Status read_license(Reader& r, License& out) {
  static const std::vector<Field<License>> fields = {
      json::member("id", Presence::Required, &License::id),
      json::member("name", Presence::Required, &License::name),
  };
  return json::read_record(r, "License", fields, out);
}

// An image without "featured" or "ordering" counts as not featured with ordering 0, so
// sort_gallery can compare images without testing for missing values.
Status read_image(Reader& r, Image& out) {
  static const std::vector<Field<Image>> fields = {
      json::member("url", Presence::Required, &Image::url),
      json::member("raw_url", Presence::Optional, &Image::raw_url),
      json::member("title", Presence::Optional, &Image::title),
      json::member("featured", Presence::Defaulted, &Image::featured),
      json::field("ordering", Presence::Defaulted, &Image::ordering, read_i64),
  };
  return json::read_record(r, "Image", fields, out);
}

// The description_html member has no entry here because fetch_project computes it. An author read
// here is only provisional: fetch_project overwrites it.
Status read_project(Reader& r, Project& out) {
  static const std::vector<Field<Project>> fields = {
      json::member("id", Presence::Required, &Project::id),
      json::member("slug", Presence::Required, &Project::slug),
      json::member("title", Presence::Required, &Project::title),
      json::member("description", Presence::Required, &Project::description),
      // Absent is the empty text; null is refused.
      json::member("body", Presence::Defaulted, &Project::body),
      json::member("icon_url", Presence::Optional, &Project::icon_url),
      json::member("author", Presence::Optional, &Project::author),
      json::member("downloads", Presence::Required, &Project::downloads),
      json::field("license", Presence::Optional, &Project::license,
                  json::read_opt<License, read_license>),
      json::member("updated", Presence::Required, &Project::updated),
      json::member("source_url", Presence::Optional, &Project::source_url),
      json::member("issues_url", Presence::Optional, &Project::issues_url),
      json::member("wiki_url", Presence::Optional, &Project::wiki_url),
      json::member("discord_url", Presence::Optional, &Project::discord_url),
      // Absent is an empty gallery; null is refused.
      {"gallery", Presence::Defaulted,
       [](Reader& r, Project& o) { return json::read_list(r, o.gallery, read_image); }},
  };
  return json::read_record(r, "Project", fields, out);
}

// Plain ASCII ranges do not depend on the locale, as isalnum would. The unsigned parameter puts
// the bytes of an accented letter above 127, outside every range.
bool project_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// The author of the search's first hit for the project id; none on any failure.
std::optional<std::string> lookup_author(const http::Client& client, const Endpoints& endpoints,
                                         const std::string& project_id) {
  // The search takes its facets as a JSON list of lists in one query value: id "AB12" gives
  // [["project_id:AB12"]], which modrinth_url then form-encodes.
  const std::vector<std::vector<std::string>> facets = {{"project_id:" + project_id}};
  auto url = modrinth_url(endpoints.api, "search",
                          {{"facets", json::dump_compact(nlohmann::ordered_json(facets))}});
  if (!url) return std::nullopt;
  auto body = get_body(client, *url);
  if (!body) return std::nullopt;
  auto page = parse_search_page(*body);
  // A search without a match is a valid page with no hits, and front() on an empty list would be
  // undefined.
  if (!page || page->hits.empty()) return std::nullopt;
  return std::move(page->hits.front().author);
}

}  // namespace

json::R<Project> parse_project(std::string_view doc) {
  return json::read_document<Project>(doc, read_project);
}

void sort_gallery(std::vector<Image>& gallery) {
  std::stable_sort(gallery.begin(), gallery.end(), [](const Image& a, const Image& b) {
    // The ordering counts only between images of the same kind: a plain one at 0, a featured one
    // at 5 and a featured one at 2 come out as featured 2, featured 5, plain 0.
    if (a.featured != b.featured) return a.featured;
    return a.ordering < b.ordering;
  });
}

bool valid_project_text(std::string_view project) {
  // The empty test must precede front(). Refusing a leading dot rules out "." and "..", which a
  // URL path reads as steps; "a..b" passes.
  if (project.empty() || project.size() > 64 || project.front() == '.') return false;
  return std::all_of(project.begin(), project.end(),
                     [](char c) { return project_char(static_cast<unsigned char>(c)); });
}

Outcome<Project> fetch_project(const http::Client& client, const Endpoints& endpoints,
                               const std::string& project) {
  if (!valid_project_text(project))
    return fail(Error::invalid_version("projet Modrinth « " + project + " »"));
  // The text is joined without path_segment, which holds only because of the check above;
  // accepting more characters there would call for escaping here.
  auto body = get_body(client, endpoints.api + "/project/" + project);
  if (!body) return fail(std::move(body).error());
  auto parsed = parse_project(*body);
  if (!parsed) return fail(decoding_error());
  Project p = std::move(*parsed);
  sort_gallery(p.gallery);
  p.description_html = render_description(p.body);
  // The search filters on the id, whereas the caller's text may be a slug, so the id comes from
  // the parsed record. The assignment also replaces an author read from the record, even with
  // none.
  p.author = lookup_author(client, endpoints, p.id);
  return p;
}

nlohmann::ordered_json project_reply_json(const Project& p) {
  // Starting from null keeps the "license" key in the reply when there is no license; likewise
  // array() makes an empty gallery [] and not null.
  nlohmann::ordered_json license = nullptr;
  if (p.license) license = {{"id", p.license->id}, {"name", p.license->name}};
  nlohmann::ordered_json gallery = nlohmann::ordered_json::array();
  // The featured flag and the ordering are not sent: the position in the array already carries
  // them.
  for (const Image& img : p.gallery)
    gallery.push_back({{"url", img.url},
                       {"rawUrl", json::or_null(img.raw_url)},
                       {"title", json::or_null(img.title)}});
  // The page receives camelCase keys where the API uses snake_case, and the rendered description
  // in place of the raw body.
  return {
      {"id", p.id},
      {"slug", p.slug},
      {"title", p.title},
      {"description", p.description},
      {"descriptionHtml", p.description_html},
      {"iconUrl", json::or_null(p.icon_url)},
      {"author", json::or_null(p.author)},
      {"downloads", p.downloads},
      {"license", std::move(license)},
      {"updated", p.updated},
      {"sourceUrl", json::or_null(p.source_url)},
      {"issuesUrl", json::or_null(p.issues_url)},
      {"wikiUrl", json::or_null(p.wiki_url)},
      {"discordUrl", json::or_null(p.discord_url)},
      {"gallery", std::move(gallery)},
  };
}

}  // namespace tavrin::modrinth
