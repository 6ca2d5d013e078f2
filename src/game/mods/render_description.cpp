#include "game/mods/render_description.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "game/mods/description_html.h"
#include "game/mods/parse_budget.h"

namespace tavrin {
namespace {

// cmark's memory, counted and dropped whole at the end. The table extension fills every row
// up to the header's width, so a few kilobytes of a wide header over many short rows ask for
// gigabytes; other inputs are merely slow. Going past the budget or the deadline leaves cmark
// by longjmp: cmark is C, and what it keeps outside its allocations (the extensions' special
// characters) every parse sets again.
constexpr auto kRenderingTime = std::chrono::seconds(2);
constexpr std::size_t kRenderingMemory = 128 * 1024 * 1024;

class MarkdownHeap {
 public:
  MarkdownHeap(std::chrono::steady_clock::time_point deadline, std::jmp_buf* escape)
      : spent_(deadline, kRenderingMemory, escape) {
    current_ = this;
  }
  MarkdownHeap(const MarkdownHeap&) = delete;
  MarkdownHeap& operator=(const MarkdownHeap&) = delete;
  ~MarkdownHeap() {
    current_ = nullptr;
    while (blocks_ != nullptr) {
      Block* next = blocks_->next;
      std::free(blocks_);
      blocks_ = next;
    }
  }

  cmark_mem* mem() { return &mem_; }

 private:
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    std::size_t size;
  };

  void link(Block* block) {
    block->prev = nullptr;
    block->next = blocks_;
    if (blocks_ != nullptr) blocks_->prev = block;
    blocks_ = block;
  }
  void unlink(Block* block) {
    if (block->prev != nullptr) block->prev->next = block->next;
    if (block->next != nullptr) block->next->prev = block->prev;
    if (blocks_ == block) blocks_ = block->next;
  }

  void* allocate(std::size_t count, std::size_t size) {
    spent_.tick();
    if (size != 0 && count > kRenderingMemory / size) spent_.leave();
    spent_.charge(count * size);
    auto* block = static_cast<Block*>(std::calloc(1, sizeof(Block) + count * size));
    if (block == nullptr) spent_.leave();
    block->size = count * size;
    link(block);
    return block + 1;
  }
  void* resize(void* data, std::size_t size) {
    if (data == nullptr) return allocate(1, size);
    spent_.tick();
    Block* block = static_cast<Block*>(data) - 1;
    const std::size_t old = block->size;
    if (size > old) spent_.charge(size - old);
    unlink(block);
    auto* moved = static_cast<Block*>(std::realloc(block, sizeof(Block) + size));
    if (moved == nullptr) {
      link(block);  // still whole, and freed with the others
      spent_.leave();
    }
    if (size < old) spent_.refund(old - size);
    moved->size = size;
    link(moved);
    return moved + 1;
  }
  void release(void* data) {
    if (data == nullptr) return;
    Block* block = static_cast<Block*>(data) - 1;
    unlink(block);
    spent_.refund(block->size);
    std::free(block);
  }

  // cmark's allocator takes no context: parses run one at a time, on the thread that holds
  // the parse lock.
  static thread_local MarkdownHeap* current_;
  static void* c_calloc(std::size_t count, std::size_t size) {
    return current_->allocate(count, size);
  }
  static void* c_realloc(void* data, std::size_t size) { return current_->resize(data, size); }
  static void c_free(void* data) { current_->release(data); }

  cmark_mem mem_{&c_calloc, &c_realloc, &c_free};
  ParseBudget spent_;
  Block* blocks_ = nullptr;
};

thread_local MarkdownHeap* MarkdownHeap::current_ = nullptr;

// The rendered HTML, or nothing when cmark ran out of its budget. Between setjmp and the
// end of cmark's work only plain pointers live in this frame.
std::optional<std::string> render_within_budget(std::string_view text, int options) {
  std::jmp_buf escape;
  MarkdownHeap heap(std::chrono::steady_clock::now() + kRenderingTime, &escape);
  if (setjmp(escape) != 0) return std::nullopt;
  cmark_parser* parser = cmark_parser_new_with_mem(options, heap.mem());
  for (const char* name : {"table", "strikethrough"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser, extension);
    }
  }
  cmark_parser_feed(parser, text.data(), text.size());
  cmark_node* document = cmark_parser_finish(parser);
  char* html = cmark_render_html_with_mem(document, options,
                                          cmark_parser_get_syntax_extensions(parser), heap.mem());
  // Freeing does not leave cmark: from here on the frame may hold objects.
  std::string out = html != nullptr ? html : "";
  heap.mem()->free(html);
  cmark_node_free(document);
  cmark_parser_free(parser);
  return out;
}

// CommonMark with GitHub's tables and strikethrough only. Raw HTML is passed on (the
// cleaning is the sanitiser's job); alignment goes into style attributes, which it drops.
std::optional<std::string> markdown_to_html(std::string_view text) {
  // cmark-gfm keeps the special characters of attached extensions in one table for the whole
  // process and switches them on and off around each parse: one parse at a time, or a
  // description rendered beside another one loses its strikethrough.
  static std::mutex one_parse;
  const std::lock_guard lock(one_parse);
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  const int options =
      CMARK_OPT_UNSAFE | CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES;
  return render_within_budget(text, options);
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
  const auto html = markdown_to_html(text);
  if (!html) return std::string(kDescriptionTooHeavy);
  return sanitize_description_html(*html);
}

}  // namespace tavrin
