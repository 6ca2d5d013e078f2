/*
 * Decides whether a path from a runtime manifest stays inside the runtime's folder, in two ways.
 * The free functions judge names alone, without touching the disk. RuntimeRoot follows what is on
 * disk at the time of the call, so its answer can change as folders and links are made.
 */
#include "game/java/runtime_root.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Empty segments are kept, which lets the callers see doubled, leading and trailing slashes:
// "a//b" gives "a", "" and "b". The result has at least one element, even for empty text.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = s.find('/', start);
    out.push_back(s.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

}  // namespace

bool is_plain_segment(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

bool is_plain_relative_path(std::string_view key) {
  if (key.empty()) return false;
  for (auto seg : split(key))
    if (!is_plain_segment(seg)) return false;
  return true;
}

bool link_target_stays_inside(std::string_view key, std::string_view target) {
  if (!is_plain_relative_path(key) || target.empty() || target.front() == '/' ||
      target.find('\0') != std::string_view::npos)
    return false;
  auto parts = split(key);
  parts.pop_back();  // the link's own name
  // For key "lib/a/x" the depth starts at 2. Target "../../y" goes 1, 0, 1 and is accepted;
  // "../../../y" meets its third ".." at depth 0 and is refused, even if later segments would come
  // back down.
  std::size_t depth = parts.size();
  for (auto seg : split(target)) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

namespace {

// Where `p` leads on disk now: every link followed, dangling ones too (a write through a dangling
// link creates its target), parent segments taken after the links before them, and the part
// that does not exist yet taken by name. Empty when a link loops or a look-up fails.
fs::path resolve(const fs::path& p) {
  std::error_code ec;
  const fs::path abs = fs::absolute(p, ec);
  if (ec) return {};
  const fs::path rel_abs = abs.relative_path();
  std::deque<fs::path> rest(rel_abs.begin(), rel_abs.end());
  fs::path out = abs.root_path();
  // Bounds the walk so that a loop of links ends: the fortieth link met gives the empty result.
  int links_left = 40;
  while (!rest.empty()) {
    const fs::path seg = std::move(rest.front());
    rest.pop_front();
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // The links before this segment are already replaced in out, so the parent is that of the
      // real folder. At the file system root, parent_path returns the root itself.
      out = out.parent_path();
      continue;
    }
    fs::path next = out / seg;
    const fs::file_status st = fs::symlink_status(next, ec);
    // Must come before the general ec test, since a missing path may set ec as well. Here it is no
    // failure: the name is taken as it stands.
    if (st.type() == fs::file_type::not_found || ec.value() == ENOTDIR) {
      out = std::move(next);
      continue;
    }
    if (ec) return {};
    if (!fs::is_symlink(st)) {
      out = std::move(next);
      continue;
    }
    if (--links_left == 0) return {};
    const fs::path target = fs::read_symlink(next, ec);
    if (ec) return {};
    if (target.is_absolute()) out = target.root_path();
    const fs::path rel = target.relative_path();
    // The link's segments go ahead of those still waiting. With /r/l pointing to "../t", the path
    // /r/l/x leaves out at /r and rest as "..", "t", "x", which gives /t/x. A relative target
    // works because out still names the folder holding the link.
    rest.insert(rest.begin(), rel.begin(), rel.end());
  }
  return out;
}

}  // namespace

// resolved_ is computed from root_, so root_ must stay declared first. The root is resolved once,
// here, while contains resolves its argument at each call.
RuntimeRoot::RuntimeRoot(fs::path root) : root_(std::move(root)), resolved_(resolve(root_)) {}

bool RuntimeRoot::contains(const fs::path& p) const {
  if (resolved_.empty()) return false;
  const fs::path q = resolve(p);
  if (q.empty()) return false;
  // Compared segment by segment, not as text: /r/java2 is not inside /r/java. The root itself
  // counts as inside.
  auto [a, b] = std::mismatch(resolved_.begin(), resolved_.end(), q.begin(), q.end());
  return a == resolved_.end();
}

}  // namespace tavrin
