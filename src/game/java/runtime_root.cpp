#include "game/java/runtime_root.h"

#include <algorithm>
#include <vector>

namespace tavrin {

namespace fs = std::filesystem;

namespace {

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

RuntimeRoot::RuntimeRoot(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  resolved_ = fs::weakly_canonical(root_, ec);
  if (ec) resolved_.clear();
}

bool RuntimeRoot::contains(const fs::path& p) const {
  if (resolved_.empty()) return false;
  std::error_code ec;
  fs::path q = fs::weakly_canonical(p, ec);
  if (ec || q.empty()) return false;
  auto [a, b] = std::mismatch(resolved_.begin(), resolved_.end(), q.begin(), q.end());
  return a == resolved_.end();
}

}  // namespace tavrin
