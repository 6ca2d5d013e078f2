/*
 * Answers yes or no for a tag, an attribute or a scheme by exact lookup in constant tables, and
 * builds the base URL of relative addresses once. An attribute passes only when its tag passes
 * too. The comparison is byte for byte, so names must come in lower case: "IMG" is not found. The
 * base is made at the first call and does not change after that.
 */
#include "game/mods/description_policy.h"

#include <utility>

#include "build_settings.h"
#include "support/result.h"

namespace tavrin {
namespace {

using description_policy::kGlobalAttributes;
using description_policy::kTagAttributes;
using description_policy::listed;

constexpr std::array<std::string_view, 75> kAllowedTags = {
    "a",        "abbr",       "acronym",    "area",    "article", "aside",   "b",    "bdi",
    "bdo",      "blockquote", "br",         "caption", "center",  "cite",    "code", "col",
    "colgroup", "data",       "dd",         "del",     "details", "dfn",     "div",  "dl",
    "dt",       "em",         "figcaption", "figure",  "footer",  "h1",      "h2",   "h3",
    "h4",       "h5",         "h6",         "header",  "hgroup",  "hr",      "i",    "img",
    "ins",      "kbd",        "li",         "map",     "mark",    "nav",     "ol",   "p",
    "pre",      "q",          "rp",         "rt",      "rtc",     "ruby",    "s",    "samp",
    "small",    "span",       "strike",     "strong",  "sub",     "summary", "sup",  "table",
    "tbody",    "td",         "th",         "thead",   "time",    "tr",      "tt",   "u",
    "ul",       "var",        "wbr"};

constexpr std::array<std::string_view, 25> kAllowedSchemes = {
    "bitcoin", "ftp",    "ftps", "geo", "http",   "https", "im",          "irc", "ircs",
    "magnet",  "mailto", "mms",  "mx",  "news",   "nntp",  "openpgp4fpr", "sip", "sms",
    "smsto",   "ssh",    "tel",  "url", "webcal", "wtai",  "xmpp"};

}  // namespace

bool description_tag_allowed(std::string_view tag) { return listed(kAllowedTags, tag); }

bool description_attribute_allowed(std::string_view tag, std::string_view attribute) {
  // Unused places in a tag's attribute array are empty strings, so an empty name would match them:
  // "bdo" fills one place of seven.
  if (attribute.empty()) return false;
  if (listed(kGlobalAttributes, attribute)) return description_tag_allowed(tag);
  if (!description_tag_allowed(tag)) return false;
  // No tag has two entries, so the first match decides. "start" passes on "ol"; "p" has no entry
  // and keeps only the global attributes.
  for (const auto& entry : kTagAttributes) {
    if (entry.tag == tag) return listed(entry.attributes, attribute);
  }
  return false;
}

bool description_address_attribute(std::string_view tag, std::string_view attribute) {
  return (tag == "a" && attribute == "href") || (tag == "img" && attribute == "src");
}

bool description_scheme_allowed(std::string_view scheme) { return listed(kAllowedSchemes, scheme); }

const web_url::Url& description_base() {
  static const web_url::Url base = [] {
    auto site = web_url::parse(settings::kModrinthSiteUrl);
    if (!site.ok() || !site->host) fatal("description base: URL valide");
    // Only the host of the configured address is carried over; its path is dropped, so that
    // relative addresses resolve from the site root.
    auto root = web_url::parse("https://" + *site->host + "/");
    if (!root.ok()) fatal("description base: URL valide");
    return std::move(*root);
  }();
  return base;
}

}  // namespace tavrin
