// A Modrinth project page: the project record, its gallery in display order, the rendered
// description and the author found through the search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/modrinth/modrinth_api.h"

namespace tavrin::modrinth {

struct License {
  std::string id;
  std::string name;
  bool operator==(const License&) const = default;
};

struct Image {
  std::string url;
  std::optional<std::string> raw_url;
  std::optional<std::string> title;
  bool featured = false;
  std::int64_t ordering = 0;
  bool operator==(const Image&) const = default;
};

struct Project {
  std::string id;
  std::string slug;
  std::string title;
  std::string description;
  std::string body;
  std::optional<std::string> icon_url;
  std::optional<std::string> author;
  std::uint64_t downloads = 0;
  std::optional<License> license;
  std::string updated;
  std::optional<std::string> source_url;
  std::optional<std::string> issues_url;
  std::optional<std::string> wiki_url;
  std::optional<std::string> discord_url;
  std::vector<Image> gallery;
  std::string description_html;  // never read from JSON
  bool operator==(const Project&) const = default;
};

json::R<Project> parse_project(std::string_view doc);

// Featured images first, then by `ordering`; equal ones keep their order.
void sort_gallery(std::vector<Image>& gallery);

// A project id or slug the page may ask for: 1 to 64 ASCII letters, digits, "-", "." or "_",
// not starting with ".". Nothing to escape in a path, so it is sent unchanged.
bool valid_project_text(std::string_view project);

// The project with its gallery sorted, its body rendered and its author looked up (null when
// the lookup fails in any way). A refused project text is InvalidVersion, sent nowhere.
Outcome<Project> fetch_project(const http::Client& client, const Endpoints& endpoints,
                               const std::string& project);

// The page's reply, keys in order.
nlohmann::ordered_json project_reply_json(const Project& project);

}  // namespace tavrin::modrinth
