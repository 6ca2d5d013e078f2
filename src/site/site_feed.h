// The site's launcher API: news, the status of each game mode and the recent votes, fetched
// at once and merged into one reply. A part that cannot be had is null; the call never fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/env.h"

namespace tavrin {

struct NewsItem {
  std::string title;
  std::string excerpt;
  std::optional<std::string> image;
  std::string url;
  std::string published_at;
};

struct ModeStatus {
  std::string id;
  std::optional<bool> online;
  std::optional<std::uint64_t> players;
};

struct RecentVote {
  std::string player;
  std::string voted_at;
};

struct SiteFeed {
  std::optional<std::vector<NewsItem>> news;
  std::optional<std::vector<ModeStatus>> modes;
  std::optional<std::vector<RecentVote>> votes;
};

// {"news":[...]|null,"modes":[...]|null,"votes":[...]|null}, compact, records in field order.
std::string site_feed_json(const SiteFeed& feed);

// The documents of "news", "status" and "votes": their list, or nothing when unreadable.
std::optional<std::vector<NewsItem>> read_news(std::string_view body);
std::optional<std::vector<ModeStatus>> read_modes(std::string_view body);
std::optional<std::vector<RecentVote>> read_votes(std::string_view body);

// Keeps the news whose link is an https address, in order, and blanks a picture that is not.
std::vector<NewsItem> filter_news(std::vector<NewsItem> items);

// TAVRIN_SITE_URL when set to UTF-8 (empty counts as set), used as is; else the site's origin.
std::string site_base_url(const EnvLookup& env);

struct SiteFeedOptions {
  std::string base_url;
  std::chrono::milliseconds limit{10000};  // per request, until its body is read in full
  std::size_t max_body = 1024 * 1024;      // several hundred times a real document

  // The base address from the process environment or the build setting.
  static SiteFeedOptions production();
};

SiteFeed fetch_site_feed(const SiteFeedOptions& options);

}  // namespace tavrin
