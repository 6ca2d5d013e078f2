// The policy of mod descriptions: the tags they keep, each tag's attributes, the schemes an
// address may have and the base of relative ones.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "support/web_url.h"

namespace tavrin {

// The base of relative links and images: the mod platform's web site root ("https://" and
// its host from the build settings, path "/").
const web_url::Url& description_base();

bool description_tag_allowed(std::string_view tag);
bool description_attribute_allowed(std::string_view tag, std::string_view attribute);
// href on a and src on img.
bool description_address_attribute(std::string_view tag, std::string_view attribute);
bool description_scheme_allowed(std::string_view scheme);

namespace description_policy {

// What the cleaner needs beyond the questions above: the attribute names as the policy spells
// them, and the relation every kept link is given.
struct TagAttributes {
  std::string_view tag;
  std::array<std::string_view, 7> attributes;  // unused places stay empty
};

// tfoot is listed but is no allowed tag, so its entry never applies.
inline constexpr std::array<TagAttributes, 18> kTagAttributes = {{
    {"a", {"href", "hreflang"}},
    {"bdo", {"dir"}},
    {"blockquote", {"cite"}},
    {"col", {"align", "char", "charoff", "span"}},
    {"colgroup", {"align", "char", "charoff", "span"}},
    {"del", {"cite", "datetime"}},
    {"hr", {"align", "size", "width"}},
    {"img", {"align", "alt", "height", "src", "width"}},
    {"ins", {"cite", "datetime"}},
    {"ol", {"start"}},
    {"q", {"cite"}},
    {"table", {"align", "char", "charoff", "summary"}},
    {"tbody", {"align", "char", "charoff"}},
    {"td", {"align", "char", "charoff", "colspan", "headers", "rowspan"}},
    {"tfoot", {"align", "char", "charoff"}},
    {"th", {"align", "char", "charoff", "colspan", "headers", "rowspan", "scope"}},
    {"thead", {"align", "char", "charoff"}},
    {"tr", {"align", "char", "charoff"}},
}};

inline constexpr std::array<std::string_view, 2> kGlobalAttributes = {"lang", "title"};

inline constexpr std::string_view kLinkRelation = "noopener noreferrer";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace description_policy
}  // namespace tavrin
