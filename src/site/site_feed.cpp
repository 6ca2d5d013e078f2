/*
 * Fetches the site's news, mode status and recent votes in one concurrent batch and writes the
 * result as one JSON text. fetch_site_feed sends the GET requests and hands a body that came
 * without an error status to the reader for its part; the readers share one template that parses a
 * document holding a single list. News goes through an https filter before it is stored. Each part
 * is an optional of its own, so a failed request or an unreadable body leaves that part empty and
 * the others untouched.
 */
#include "site/site_feed.h"

#include <nlohmann/json.hpp>

#include "app/http_client.h"
#include "build_settings.h"
#include "support/http_multi.h"
#include "support/json_fields.h"
#include "support/text.h"

namespace tavrin {

namespace {

using json::Field;
using json::Presence;
using json::Reader;
using json::Status;

Status read_news_item(Reader& r, NewsItem& out) {
  static const std::vector<Field<NewsItem>> fields = {
      json::member("title", Presence::Required, &NewsItem::title),
      json::member("excerpt", Presence::Required, &NewsItem::excerpt),
      json::member("image", Presence::Optional, &NewsItem::image),
      json::member("url", Presence::Required, &NewsItem::url),
      json::member("publishedAt", Presence::Required, &NewsItem::published_at),
  };
  return json::read_record(r, "NewsItem", fields, out);
}

Status read_mode(Reader& r, ModeStatus& out) {
  static const std::vector<Field<ModeStatus>> fields = {
      json::member("id", Presence::Required, &ModeStatus::id),
      json::member("online", Presence::Optional, &ModeStatus::online),
      json::member("players", Presence::Optional, &ModeStatus::players),
  };
  return json::read_record(r, "ModeStatus", fields, out);
}

Status read_vote(Reader& r, RecentVote& out) {
  static const std::vector<Field<RecentVote>> fields = {
      json::member("player", Presence::Required, &RecentVote::player),
      json::member("votedAt", Presence::Required, &RecentVote::voted_at),
  };
  return json::read_record(r, "RecentVote", fields, out);
}

// A document of one required key holding a list of records.
template <class T>
std::optional<std::vector<T>> read_list_document(std::string_view body, const char* record,
                                                 const char* key, Status (*read_one)(Reader&, T&)) {
  struct Doc {
    std::vector<T> list;
  };
  // Built on each call, unlike the static tables above: the reader captures read_one, and a static
  // table would keep the first function passed for a given T.
  const std::vector<Field<Doc>> fields = {
      {key, Presence::Required,
       [read_one](Reader& r, Doc& d) { return json::read_list(r, d.list, read_one); }},
  };
  auto doc = json::read_document<Doc>(
      body, [&](Reader& r, Doc& d) { return json::read_record(r, record, fields, d); });
  if (!doc) return std::nullopt;
  return std::move(doc->list);
}

bool starts_with_https(const std::string& s) { return s.rfind("https://", 0) == 0; }

template <class T, class F>
nlohmann::ordered_json list_or_null(const std::optional<std::vector<T>>& list, F&& to_json) {
  // An absent list becomes null while a present but empty one becomes [], so the receiver can tell
  // "could not be had" from "nothing there".
  if (!list) return nullptr;
  auto arr = nlohmann::ordered_json::array();
  for (const auto& item : *list) arr.push_back(to_json(item));
  return arr;
}

}  // namespace

std::optional<std::vector<NewsItem>> read_news(std::string_view body) {
  return read_list_document<NewsItem>(body, "NewsResponse", "items", read_news_item);
}

std::optional<std::vector<ModeStatus>> read_modes(std::string_view body) {
  return read_list_document<ModeStatus>(body, "StatusResponse", "servers", read_mode);
}

std::optional<std::vector<RecentVote>> read_votes(std::string_view body) {
  return read_list_document<RecentVote>(body, "VotesResponse", "votes", read_vote);
}

std::vector<NewsItem> filter_news(std::vector<NewsItem> items) {
  std::vector<NewsItem> kept;
  for (auto& item : items) {
    if (!starts_with_https(item.url)) continue;
    // A bad picture costs the item its image but not its place; a bad link above drops the whole
    // item.
    if (item.image && !starts_with_https(*item.image)) item.image.reset();
    kept.push_back(std::move(item));
  }
  return kept;
}

std::string site_feed_json(const SiteFeed& feed) {
  // ordered_json keeps the order of insertion, so the order of these assignments is the order of
  // the keys in the text.
  nlohmann::ordered_json j;
  j["news"] = list_or_null(feed.news, [](const NewsItem& n) {
    nlohmann::ordered_json o;
    o["title"] = n.title;
    o["excerpt"] = n.excerpt;
    o["image"] = json::or_null(n.image);
    o["url"] = n.url;
    o["publishedAt"] = n.published_at;
    return o;
  });
  j["modes"] = list_or_null(feed.modes, [](const ModeStatus& m) {
    nlohmann::ordered_json o;
    o["id"] = m.id;
    o["online"] = json::or_null(m.online);
    o["players"] = json::or_null(m.players);
    return o;
  });
  j["votes"] = list_or_null(feed.votes, [](const RecentVote& v) {
    nlohmann::ordered_json o;
    o["player"] = v.player;
    o["votedAt"] = v.voted_at;
    return o;
  });
  return json::dump_compact(j);
}

std::string site_base_url(const EnvLookup& env) {
  // The paths are appended to this value directly, so one that ends in a slash gives two slashes
  // in a row.
  if (auto v = env("TAVRIN_SITE_URL"); v && valid_utf8(*v)) return *v;
  return settings::kSiteUrl;
}

SiteFeedOptions SiteFeedOptions::production() {
  SiteFeedOptions o;
  o.base_url = site_base_url(process_env());
  return o;
}

SiteFeed fetch_site_feed(const SiteFeedOptions& options) {
  const http::Client client = launcher_http_client();
  std::vector<http::BoundedRequest> requests;
  // The position in this list is the index used with body() below: 0 is news, 1 is status, 2 is
  // votes. Reordering the names means changing those calls too.
  for (const char* part : {"news", "status", "votes"})
    requests.push_back(
        {http::Request::get(options.base_url + "/api/launcher/" + part), options.max_body});
  // The deadline is one point in time, computed once before sending, so the requests share it
  // instead of each starting a fresh limit.
  auto answers = http::send_concurrently(client.options(), requests,
                                         std::chrono::steady_clock::now() + options.limit);
  // The body of a part that answered without an error status.
  auto body = [&](std::size_t i) -> std::optional<std::string_view> {
    const auto& a = answers[i];
    if (!a || a->error_status()) return std::nullopt;
    // This view points into answers, which therefore has to stay alive and unchanged until the
    // readers below have run.
    return std::string_view(a->body);
  };
  SiteFeed feed;
  // News that was read but wholly filtered out is stored as an empty list, not as an absent one.
  if (auto b = body(0))
    if (auto news = read_news(*b)) feed.news = filter_news(std::move(*news));
  if (auto b = body(1)) feed.modes = read_modes(*b);
  if (auto b = body(2)) feed.votes = read_votes(*b);
  return feed;
}

}  // namespace tavrin
