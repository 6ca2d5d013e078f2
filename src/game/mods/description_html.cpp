#include "game/mods/description_html.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "game/mods/parse_budget.h"

namespace tavrin {
namespace {

using description_policy::kGlobalAttributes;
using description_policy::kLinkRelation;
using description_policy::kTagAttributes;
using description_policy::listed;

// Elements whose text the HTML serialisation writes unescaped. None is an allowed tag; the
// rule is kept so that the writer stays the standard one whatever the lists become.
bool raw_text_element(std::string_view tag) {
  return tag == "style" || tag == "script" || tag == "xmp" || tag == "iframe" || tag == "noembed" ||
         tag == "noframes" || tag == "plaintext" || tag == "noscript";
}

bool void_element(std::string_view tag) {
  static constexpr std::array<std::string_view, 18> kVoid = {
      "area",  "base", "basefont", "bgsound", "br",   "col",  "embed", "frame",  "hr",
      "image", "img",  "input",    "keygen",  "link", "meta", "param", "source", "track"};
  return listed(kVoid, tag) || tag == "wbr";
}

// What one cleaning may spend. Gumbo is quadratic in the nesting depth and the formatting
// elements it reopens can multiply a small input many times over, so a crafted fragment
// could otherwise hold a thread for minutes or take gigabytes.
struct Budget {
  std::chrono::steady_clock::time_point deadline;
  std::size_t bytes_per_parse;
};

constexpr auto kCleaningTime = std::chrono::seconds(2);
constexpr std::size_t kParseMemory = 128 * 1024 * 1024;

// Gumbo's memory in one arena that is dropped whole: gumbo frees its tree recursively, which
// a deeply nested fragment would turn into a stack overflow. Running out of the budget
// leaves the parser by longjmp; gumbo keeps no state outside its own allocations.
class Arena {
 public:
  Arena(const Budget& budget, std::jmp_buf* escape)
      : spent_(budget.deadline, budget.bytes_per_parse, escape) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* block : blocks_) std::free(block);
  }

  void* allocate(std::size_t size) {
    spent_.tick();
    size = (size + 15) & ~std::size_t{15};
    if (size > left_) {
      // Blocks double from a small first one: most descriptions need a few kilobytes.
      const std::size_t block =
          std::max(size, kFirstBlock << std::min<std::size_t>(blocks_.size(), kDoublings));
      spent_.charge(block);
      char* fresh = static_cast<char*>(std::malloc(block));
      if (fresh == nullptr) spent_.leave();
      blocks_.push_back(fresh);
      next_ = fresh;
      left_ = block;
    }
    void* p = next_;
    next_ += size;
    left_ -= size;
    return p;
  }

  static void* gumbo_allocate(void* self, std::size_t size) {
    return static_cast<Arena*>(self)->allocate(size);
  }
  static void gumbo_free(void*, void*) {}

 private:
  static constexpr std::size_t kFirstBlock = 8 * 1024;
  static constexpr std::size_t kDoublings = 7;  // up to 1 MiB
  ParseBudget spent_;
  std::vector<void*> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

// The fragment as the page parses it: the HTML fragment parsing algorithm with a div as the
// context element. The nodes live as long as this object; none when the budget ran out.
class Fragment {
 public:
  Fragment(std::string_view html, const Budget& budget) : arena_(budget, &escape_) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::gumbo_allocate;
    options.deallocator = &Arena::gumbo_free;
    options.userdata = &arena_;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;  // the parse errors are of no use here
    // The blocks stay listed in the arena, which frees them after an escape too.
    if (setjmp(escape_) == 0) {
      output_ = gumbo_parse_with_options(&options, html.data(), html.size());
    }
  }

  bool parsed() const { return output_ != nullptr; }
  const GumboVector& children() const { return output_->root->v.element.children; }

 private:
  std::jmp_buf escape_;
  Arena arena_;
  GumboOutput* output_ = nullptr;
};

bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool is_text(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
         node->type == GUMBO_NODE_CDATA;
}

// An element's name as the parser lower-cased it; empty for a tag gumbo does not know, which
// no list names.
std::string_view element_name(const GumboElement& element) {
  if (element.tag == GUMBO_TAG_UNKNOWN) return {};
  return gumbo_normalized_tagname(element.tag);
}

enum class Verdict { keep, unwrap, drop };

Verdict judge(const GumboElement& element) {
  const std::string_view name = element_name(element);
  switch (element.tag_namespace) {
    case GUMBO_NAMESPACE_HTML:
      if (name == "script" || name == "style") return Verdict::drop;
      return description_tag_allowed(name) ? Verdict::keep : Verdict::unwrap;
    case GUMBO_NAMESPACE_SVG:
      return name == "svg" ? Verdict::unwrap : Verdict::drop;
    case GUMBO_NAMESPACE_MATHML:
      return name == "math" ? Verdict::unwrap : Verdict::drop;
  }
  return Verdict::drop;
}

// The value an address attribute keeps, or nothing when the attribute goes.
std::optional<std::string> clean_address(std::string_view value) {
  if (auto scheme = web_url::scheme_of(value)) {
    if (!description_scheme_allowed(*scheme)) return std::nullopt;
    auto url = web_url::parse(value);
    // A domain this parser cannot check (an international one) is left to the browser: the
    // scheme, which is what matters here, is known.
    if (url.ok() || url.error() == web_url::UrlError::unsupported) return std::string(value);
    return std::nullopt;
  }
  auto url = web_url::parse(value, &description_base());
  if (!url.ok()) return std::nullopt;
  return url->href();
}

// The cleaned tree, written by the serialiser.
struct Node {
  bool text = false;
  std::string_view tag;  // static storage: gumbo's names and the lists
  std::string data;      // a text node's characters
  std::vector<std::pair<std::string_view, std::string>> attributes;
  std::vector<std::size_t> children;
};

class Cleaner {
 public:
  std::vector<Node> clean(const Fragment& fragment) {
    nodes_.assign(1, Node{});
    nodes_[0].tag = "div";
    struct Item {
      const GumboNode* node;
      std::size_t parent;
    };
    std::vector<Item> stack;
    auto push_children = [&](const GumboVector& children, std::size_t parent) {
      for (unsigned i = children.length; i-- > 0;) {
        stack.push_back({static_cast<const GumboNode*>(children.data[i]), parent});
      }
    };
    push_children(fragment.children(), 0);
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      if (is_text(item.node)) {
        append_text(item.parent, item.node->v.text.text);
        continue;
      }
      if (!is_element(item.node)) continue;  // comments and the document itself
      const GumboElement& element = item.node->v.element;
      switch (judge(element)) {
        case Verdict::drop:
          break;
        case Verdict::unwrap:
          push_children(element.children, item.parent);
          break;
        case Verdict::keep:
          push_children(element.children, append_element(item.parent, element));
          break;
      }
    }
    return std::move(nodes_);
  }

 private:
  void append_text(std::size_t parent, std::string_view text) {
    auto& siblings = nodes_[parent].children;
    if (!siblings.empty() && nodes_[siblings.back()].text) {
      nodes_[siblings.back()].data += text;
      return;
    }
    Node node;
    node.text = true;
    node.data = text;
    nodes_.push_back(std::move(node));
    nodes_[parent].children.push_back(nodes_.size() - 1);
  }

  std::size_t append_element(std::size_t parent, const GumboElement& element) {
    Node node;
    node.tag = element_name(element);
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
      if (attribute->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
      const std::string_view name = attribute->name;
      if (!description_attribute_allowed(node.tag, name)) continue;
      // The name must outlive gumbo's arena: take the list's own copy.
      const std::string_view stored = stored_attribute_name(node.tag, name);
      if (description_address_attribute(node.tag, name)) {
        if (auto value = clean_address(attribute->value)) {
          node.attributes.emplace_back(stored, std::move(*value));
        }
      } else {
        node.attributes.emplace_back(stored, attribute->value);
      }
    }
    if (node.tag == "img") node.attributes.emplace_back("loading", "lazy");
    if (node.tag == "a") node.attributes.emplace_back("rel", std::string(kLinkRelation));
    nodes_.push_back(std::move(node));
    nodes_[parent].children.push_back(nodes_.size() - 1);
    return nodes_.size() - 1;
  }

  static std::string_view stored_attribute_name(std::string_view tag, std::string_view name) {
    for (auto global : kGlobalAttributes) {
      if (global == name) return global;
    }
    for (const auto& entry : kTagAttributes) {
      if (entry.tag != tag) continue;
      for (auto attribute : entry.attributes) {
        if (attribute == name) return attribute;
      }
    }
    return {};
  }

  std::vector<Node> nodes_;
};

void escape(std::string& out, std::string_view text, bool attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else if (attribute && c == '"') {
      out += "&quot;";
    } else if (!attribute && c == '<') {
      out += "&lt;";
    } else if (!attribute && c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

// The HTML fragment serialisation algorithm over the children of the root.
std::string serialise(const std::vector<Node>& nodes) {
  std::string out;
  struct Item {
    std::size_t node;
    bool close;  // the end tag of an element whose children are written
  };
  std::vector<Item> stack;
  std::vector<std::size_t> parent_of(nodes.size(), 0);
  auto push_children = [&](std::size_t parent) {
    const auto& children = nodes[parent].children;
    for (std::size_t i = children.size(); i-- > 0;) {
      parent_of[children[i]] = parent;
      stack.push_back({children[i], false});
    }
  };
  push_children(0);
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const Node& node = nodes[item.node];
    if (item.close) {
      out += "</";
      out += node.tag;
      out += '>';
      continue;
    }
    if (node.text) {
      // Escaped unless its actual parent in the cleaned tree is a raw-text element.
      if (raw_text_element(nodes[parent_of[item.node]].tag)) {
        out += node.data;
      } else {
        escape(out, node.data, false);
      }
      continue;
    }
    out += '<';
    out += node.tag;
    for (const auto& [name, value] : node.attributes) {
      out += ' ';
      out += name;
      out += "=\"";
      escape(out, value, true);
      out += '"';
    }
    out += '>';
    if (void_element(node.tag)) continue;
    // The parser drops a line feed right after <pre>; writing one more keeps the text's own.
    if (node.tag == "pre" && !node.children.empty()) {
      const Node& first = nodes[node.children.front()];
      if (first.text && !first.data.empty() && first.data.front() == '\n') out += '\n';
    }
    stack.push_back({item.node, true});
    push_children(item.node);
  }
  return out;
}

std::optional<std::string> clean_once(std::string_view html, const Budget& budget) {
  const Fragment fragment(html, budget);
  if (!fragment.parsed()) return std::nullopt;
  return serialise(Cleaner().clean(fragment));
}

}  // namespace

std::string sanitize_description_html(std::string_view html) {
  // Cleaning a cleaned text changes at most how the parser groups allowed elements, but a
  // misnested element can move only a bounded depth per parse, so the passes needed grow
  // with the nesting. They all share one budget; a text that has not settled within it is
  // not shown. The clock is read here too: a small parse never reaches the arena's check.
  const Budget budget{std::chrono::steady_clock::now() + kCleaningTime, kParseMemory};
  auto current = clean_once(html, budget);
  while (current) {
    if (std::chrono::steady_clock::now() > budget.deadline)
      return std::string(kDescriptionTooHeavy);
    auto next = clean_once(*current, budget);
    if (next == current) return std::move(*current);
    current = std::move(next);
  }
  return std::string(kDescriptionTooHeavy);
}

std::optional<std::string> description_html_violation(std::string_view html) {
  const Budget budget{std::chrono::steady_clock::now() + std::chrono::seconds(60), kParseMemory};
  const Fragment fragment(html, budget);
  if (!fragment.parsed()) return std::string("too heavy to parse");
  std::vector<const GumboNode*> stack;
  for (unsigned i = 0; i < fragment.children().length; ++i) {
    stack.push_back(static_cast<const GumboNode*>(fragment.children().data[i]));
  }
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (is_text(node)) {
      if (node->type == GUMBO_NODE_CDATA) return std::string("CDATA section");
      continue;
    }
    if (!is_element(node)) return std::string("comment");
    const GumboElement& element = node->v.element;
    const std::string_view tag = element_name(element);
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML || !description_tag_allowed(tag)) {
      return "tag " + std::string(tag.empty() ? "(unknown)" : tag) + " in namespace " +
             std::to_string(element.tag_namespace);
    }
    bool rel = false, loading = false;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
      const std::string_view name = attribute->name;
      const std::string_view value = attribute->value;
      if (tag == "a" && name == "rel" && value == kLinkRelation && !rel) {
        rel = true;
        continue;
      }
      if (tag == "img" && name == "loading" && value == "lazy" && !loading) {
        loading = true;
        continue;
      }
      if (!description_attribute_allowed(tag, name)) {
        return "attribute " + std::string(name) + " on " + std::string(tag);
      }
      if (description_address_attribute(tag, name)) {
        // Only absolute addresses of allowed schemes: a relative one would be resolved
        // against the page's own address.
        const auto scheme = web_url::scheme_of(value);
        if (!scheme || !description_scheme_allowed(*scheme)) {
          return "address " + std::string(value) + " on " + std::string(tag);
        }
      }
    }
    if ((tag == "a" && !rel) || (tag == "img" && !loading)) {
      return "missing rel or loading on " + std::string(tag);
    }
    for (unsigned i = element.children.length; i-- > 0;) {
      stack.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
  }
  return std::nullopt;
}

}  // namespace tavrin
