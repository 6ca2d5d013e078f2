// Modrinth search: one page of Fabric mods for the game version, and its records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/modrinth/modrinth_api.h"

namespace tavrin::modrinth {

struct Hit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::string author;
  std::optional<std::string> icon_url;
  std::uint64_t downloads = 0;
  bool operator==(const Hit&) const = default;
};

struct SearchPage {
  std::vector<Hit> hits;
  std::uint64_t total_hits = 0;
  bool operator==(const SearchPage&) const = default;
};

json::R<SearchPage> parse_search_page(std::string_view doc);

inline constexpr const char* kSearchPageSize = "20";

// The facets value: Fabric mods for `game_version` that a client may use and a server does
// not require, as compact JSON.
std::string search_facets(std::string_view game_version);

// The search URL for a query (trimmed here) and an offset.
Outcome<std::string> search_url(const Endpoints& endpoints, std::string_view game_version,
                                std::string_view query, std::uint32_t offset);

// GET the page and decode it.
Outcome<SearchPage> search_modrinth(const http::Client& client, const Endpoints& endpoints,
                                    std::string_view game_version, std::string_view query,
                                    std::uint32_t offset);

// The page's reply: {"hits":[{projectId, slug, title, description, author, iconUrl,
// downloads}...],"totalHits"}.
nlohmann::ordered_json search_reply_json(const SearchPage& page);

}  // namespace tavrin::modrinth
