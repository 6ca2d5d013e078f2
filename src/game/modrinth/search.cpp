/*
 * Builds the address of a Modrinth search, fetches one page and reshapes it as a reply.
 * search_modrinth chains search_url, get_body and parse_search_page, returning at the first
 * failure. Decoding runs on tables of fields, with read_page handing each element of the hits list
 * to read_hit. search_reply_json stands apart from that chain and works on a page already decoded.
 */
#include "game/modrinth/search.h"

#include <charconv>

#include "support/json_fields.h"
#include "support/text.h"

namespace tavrin::modrinth {
namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::Status;

Status read_hit(Reader& r, Hit& out) {
  // Built on the first call and reused after it, since a page runs this for each of its hits.
  static const std::vector<Field<Hit>> fields = {
      json::member("project_id", Presence::Required, &Hit::project_id),
      json::member("slug", Presence::Required, &Hit::slug),
      json::member("title", Presence::Required, &Hit::title),
      json::member("description", Presence::Required, &Hit::description),
      json::member("author", Presence::Required, &Hit::author),
      json::member("icon_url", Presence::Optional, &Hit::icon_url),
      json::member("downloads", Presence::Required, &Hit::downloads),
  };
  return json::read_record(r, "Hit", fields, out);
}

Status read_page(Reader& r, SearchPage& out) {
  static const std::vector<Field<SearchPage>> fields = {
      {"hits", Presence::Required,
       [](Reader& r, SearchPage& o) { return json::read_list(r, o.hits, read_hit); }},
      json::member("total_hits", Presence::Required, &SearchPage::total_hits),
  };
  return json::read_record(r, "SearchPage", fields, out);
}

}  // namespace

json::R<SearchPage> parse_search_page(std::string_view doc) {
  return json::read_document<SearchPage>(doc, read_page);
}

std::string search_facets(std::string_view game_version) {
  using List = std::vector<std::string>;
  // Modrinth joins the outer list with AND and each inner list with OR, so a mod marked optional
  // on both sides matches through one entry of each pair.
  const std::vector<List> facets = {
      {"project_type:mod"},
      {"categories:fabric"},
      {"versions:" + std::string(game_version)},
      {"client_side:required", "client_side:optional"},
      {"server_side:optional", "server_side:unsupported"},
  };
  return json::dump_compact(nlohmann::ordered_json(facets));
}

Outcome<std::string> search_url(const Endpoints& endpoints, std::string_view game_version,
                                std::string_view query, std::uint32_t offset) {
  // Trimming comes before the sort is chosen: a query of white space alone counts as empty and is
  // ordered by downloads.
  const std::string trimmed(trim_end_ws(trim_start_ws(query)));
  // A 32-bit number has at most ten digits, so to_chars cannot run out of room. It writes no
  // terminator, hence the string built from two pointers below.
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, offset).ptr;
  return modrinth_url(endpoints.api, "search",
                      {
                          {"query", trimmed},
                          {"facets", search_facets(game_version)},
                          {"index", trimmed.empty() ? "downloads" : "relevance"},
                          {"limit", kSearchPageSize},
                          {"offset", std::string(digits, end)},
                      });
}

Outcome<SearchPage> search_modrinth(const http::Client& client, const Endpoints& endpoints,
                                    std::string_view game_version, std::string_view query,
                                    std::uint32_t offset) {
  auto url = search_url(endpoints, game_version, query, offset);
  if (!url) return fail(std::move(url).error());
  auto body = get_body(client, *url);
  if (!body) return fail(std::move(body).error());
  auto page = parse_search_page(*body);
  // The parser's own error is dropped here.
  if (!page) return fail(decoding_error());
  return std::move(*page);
}

nlohmann::ordered_json search_reply_json(const SearchPage& page) {
  // Starting from an array makes a page without hits give [] and not null.
  nlohmann::ordered_json hits = nlohmann::ordered_json::array();
  for (const Hit& h : page.hits) {
    hits.push_back({
        {"projectId", h.project_id},
        {"slug", h.slug},
        {"title", h.title},
        {"description", h.description},
        {"author", h.author},
        {"iconUrl", json::or_null(h.icon_url)},
        {"downloads", h.downloads},
    });
  }
  return {{"hits", std::move(hits)}, {"totalHits", page.total_hits}};
}

}  // namespace tavrin::modrinth
