// The cleaning of mod descriptions: an HTML fragment parsed as the page will parse it (inside
// a div), cut down to the policy's harmless tags and attributes, and written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "game/mods/description_policy.h"

namespace tavrin {

// Shown in place of a description whose rendering or cleaning ran out of its budget.
inline constexpr std::string_view kDescriptionTooHeavy =
    "<p>Cette description est trop lourde pour être affichée.</p>\n";

// The fragment parsed with a div as context, only what the policy allows kept, and
// serialised again. Cleaning is repeated until the text no longer changes (the parser can
// rebuild a cleaned tree differently, for example once an unwrapped tag no longer holds a
// table's rows apart), so the result is a fixed point: cleaning it again gives the same bytes.
// A fragment that does not settle within the cleaning's time and memory gives the notice
// "Cette description est trop lourde pour être affichée." instead.
std::string sanitize_description_html(std::string_view html);

// The first thing in the fragment that the policy would not have let through, when parsed as
// the page parses it (a tag, an attribute, an address, a missing rel or loading, a comment),
// or nothing when it is clean. For tests and the fuzz target.
std::optional<std::string> description_html_violation(std::string_view html);

}  // namespace tavrin
