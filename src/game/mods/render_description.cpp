#include "game/mods/render_description.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <mutex>

#include "game/mods/description_html.h"

namespace tavrin {
namespace {

// CommonMark with GitHub's tables and strikethrough only. Raw HTML is passed on (the
// cleaning is the sanitiser's job); alignment goes into style attributes, which it drops.
std::string markdown_to_html(std::string_view text) {
  // cmark-gfm keeps the special characters of attached extensions in one table for the whole
  // process and switches them on and off around each parse: one parse at a time, or a
  // description rendered beside another one loses its strikethrough.
  static std::mutex one_parse;
  const std::lock_guard lock(one_parse);
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  const int options =
      CMARK_OPT_UNSAFE | CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES;
  cmark_parser* parser = cmark_parser_new(options);
  for (const char* name : {"table", "strikethrough"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser, extension);
    }
  }
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* document = cmark_parser_finish(parser);
  char* html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
  std::string out = html ? html : "";
  cmark_get_default_mem_allocator()->free(html);
  cmark_node_free(document);
  cmark_parser_free(parser);
  return out;
}

}  // namespace

std::string render_description(std::string_view text) {
  // Twice what the mod platform accepts as a description: some of cmark's inline rules are
  // quadratic, and nothing longer is legitimate. The cut falls between two characters.
  constexpr std::size_t kMaxText = 128 * 1024;
  if (text.size() > kMaxText) {
    std::size_t cut = kMaxText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  return sanitize_description_html(markdown_to_html(text));
}

}  // namespace tavrin
