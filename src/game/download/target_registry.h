// The register of the targets being downloaded, shared by every batch of one launcher.
#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tavrin {

// The same-target rule compares paths with "." segments, ".." segments and doubled slashes
// resolved; a path that has none (the usual case) is its own key.
std::string target_key(const std::filesystem::path& path);

bool ends_with_part(std::string_view key);

// The register of the targets being downloaded, so that two jobs for one file never run at once
// even in two batches. A download also owns its temporary file: a target that is
// another download's temporary file, or whose temporary file is another's target, waits too.
// A batch that finds its job's target taken is woken when a target is let go.
class TargetRegistry {
 public:
  bool claim(const std::string& key, CURLM* waiter) {
    const std::string part = key + ".part";
    std::lock_guard lock(mu_);
    const bool taken =
        held_.count(key) || held_.count(part) ||
        (ends_with_part(key) && held_.count(std::string_view(key).substr(0, key.size() - 5)));
    if (taken) {
      waiters_.insert(waiter);
      return false;
    }
    held_.insert(key);
    return true;
  }

  void release(const std::string& key, CURLM* self) {
    std::lock_guard lock(mu_);
    held_.erase(key);
    for (CURLM* w : waiters_)
      if (w != self) curl_multi_wakeup(w);
    // A batch still blocked puts itself back on the list when it tries again.
    waiters_.clear();
  }

  void forget(CURLM* waiter) {
    std::lock_guard lock(mu_);
    waiters_.erase(waiter);
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::mutex mu_;
  std::unordered_set<std::string, Hash, std::equal_to<>> held_;
  std::unordered_set<CURLM*> waiters_;
};

}  // namespace tavrin
