// Mod descriptions: Markdown written by mod authors, turned into HTML that the page inserts
// as markup. The page filters nothing itself, so this is the only barrier between text from
// the network and a page that can call every launcher command.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// CommonMark with the table and strikethrough extensions (raw HTML kept), then cleaned by the
// description policy (game/mods/description_html.h). Never fails: every input gives a text,
// the notice kDescriptionTooHeavy when rendering or cleaning it would take too much.
std::string render_description(std::string_view text);

}  // namespace tavrin
