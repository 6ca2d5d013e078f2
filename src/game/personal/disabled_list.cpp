/*
 * Edits the switched-off list in place by exact name, each function returning whether it changed
 * anything. list_after enters the new name ahead of an update; the others settle that entry once
 * the outcome is known.
 */
#include "game/personal/disabled_list.h"

#include <algorithm>

namespace tavrin {

bool list_after(std::vector<std::string>& list, const std::string& from, const std::string& to) {
  if (std::find(list.begin(), list.end(), to) != list.end()) return false;
  const auto at = std::find(list.begin(), list.end(), from);
  if (at == list.end()) return false;
  list.insert(at + 1, to);
  return true;
}

bool unlist_after(std::vector<std::string>& list, const std::string& from, const std::string& to) {
  bool changed = false;
  // After an erase, i stays put because the next name has moved into its place: [a, b, b] loses
  // both b's after a.
  for (std::size_t i = 1; i < list.size();) {
    if (list[i] == to && list[i - 1] == from) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    } else {
      ++i;
    }
  }
  return changed;
}

bool unlist_orphaned(std::vector<std::string>& list, const std::string& from,
                     const std::string& to) {
  if (std::find(list.begin(), list.end(), from) != list.end()) return false;
  return std::erase(list, to) > 0;
}

bool rename_listed(std::vector<std::string>& list, const std::string& from, const std::string& to) {
  if (std::find(list.begin(), list.end(), from) == list.end()) return false;
  // Either name may stand first: renaming a to b turns [b, x, a] into [b, x]. The check above
  // guarantees a match, so first can be dereferenced.
  const auto first = std::find_if(list.begin(), list.end(),
                                  [&](const std::string& s) { return s == from || s == to; });
  *first = to;
  list.erase(std::remove_if(first + 1, list.end(),
                            [&](const std::string& s) { return s == from || s == to; }),
             list.end());
  return true;
}

}  // namespace tavrin
