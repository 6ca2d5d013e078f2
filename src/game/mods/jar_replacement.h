// A jar replaced by one of another name in the same folder. The new file arrives and the old
// one goes in two steps, so a crash between them would leave both: a note beside them, written
// before the new file can arrive and removed once the old one is gone, names the old file and
// the size and SHA-512 the new one must have, and finish_replacements completes whatever a
// crash cut short. Only a note that no update of this process owns is finished, and only when
// the new file is provably the one its update wrote.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/io_error.h"
#include "support/result.h"

namespace tavrin {

// What the new file is once its download has landed.
struct NewJar {
  std::uint64_t size = 0;
  std::string sha512;  // lower-case hex
  bool operator==(const NewJar&) const = default;
};

struct ReplacementNote {
  std::string old_name;
  // None in a note of an earlier release, which named the old file alone: nothing proves what
  // the new file is, so such a note never has a jar removed.
  std::optional<NewJar> new_jar;
  bool operator==(const ReplacementNote&) const = default;
};

// The note's text: the old name, a line feed, the size in decimal, a space, the digest and a
// line feed. A text without a line feed is an earlier release's note, the old name alone.
std::string format_replacement_note(const ReplacementNote& note);
// Nothing for a text that is neither; the names are not checked here.
std::optional<ReplacementNote> parse_replacement_note(std::string_view text);

// The note that `new_name` is taking the place of another jar: ".<new_name>.replacing".
std::filesystem::path replacement_note(const std::filesystem::path& folder,
                                       const std::string& new_name);

// The replacements that updates of this process are carrying out. finish_replacements leaves
// their notes alone: a listing or a launch runs while an update downloads.
class ReplacementsInFlight {
 public:
  class Claim {
   public:
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    ~Claim();

   private:
    friend class ReplacementsInFlight;
    Claim(ReplacementsInFlight& owner, std::string key) : owner_(&owner), key_(std::move(key)) {}
    ReplacementsInFlight* owner_;
    std::string key_;
  };

  // The note of `new_name` in `folder` is the caller's until the claim is dropped; waits while
  // another update holds it (the same mod updated twice at once).
  Claim claim(const std::filesystem::path& folder, const std::string& new_name);
  // Runs `act` unless the note is claimed; no claim is taken meanwhile.
  void unless_claimed(const std::filesystem::path& note, const std::function<void()>& act);

 private:
  static std::string key(const std::filesystem::path& note);
  std::mutex mu_;
  std::condition_variable released_;
  std::set<std::string> claimed_;
};

// Writes the note of `new_name`, on disk with its folder before the new file can be.
Result<void, IoError> begin_replacement(const std::filesystem::path& folder,
                                        const std::string& new_name, const ReplacementNote& note);

// Removes the note of `new_name` (the replacement is over, or never took place).
void end_replacement(const std::filesystem::path& folder, const std::string& new_name);

// Removes the old jar once the new one is in place. An old jar already gone is no failure, and
// one that is the new file itself (a hard link, or a folder that ignores case, where the two
// names are one entry) stays.
Result<void, IoError> remove_replaced_jar(const std::filesystem::path& folder,
                                          const std::string& old_name, const std::string& new_name);

// How a note ended, for the owner of the switched-off list: `replaced`, the new jar is the
// update's own and the old one is gone; otherwise the new jar never came.
struct ReplacementEnd {
  std::string old_name;
  std::string new_name;
  bool replaced = false;
};
// Brings the list to the note's end; false when the note must stay until it can.
using ListSettle = std::function<bool(const ReplacementEnd&)>;

// For each note in `folder` that no update in `in_flight` owns: when its new jar is the
// update's own, the old one is removed (a note whose old jar cannot be removed stays for the
// next time); when the new jar never came, nothing is removed. Either way `settle` is asked
// before the note goes, and without it the note stays. A note that is no note of this kind
// (not a regular file, too long, naming an unacceptable or the same file), an earlier
// release's note beside a new jar and one whose new jar is another file are removed, and
// nothing else is touched. Never fails.
void finish_replacements(const std::filesystem::path& folder, ReplacementsInFlight& in_flight,
                         const ListSettle& settle = {});

}  // namespace tavrin
