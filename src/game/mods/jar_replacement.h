// A jar replaced by one of another name in the same folder. The new file arrives and the old
// one goes in two steps, so a crash between them would leave both: a note beside them, written
// before the new file arrives and removed once the old one is gone, names the old file, and
// finish_replacements completes whatever a crash cut short.
#pragma once

#include <filesystem>
#include <string>

#include "support/io_error.h"
#include "support/result.h"

namespace tavrin {

// The note that `new_name` is taking the place of another jar: ".<new_name>.replacing".
std::filesystem::path replacement_note(const std::filesystem::path& folder,
                                       const std::string& new_name);

// Writes the note naming `old_name`, flushed to disk with its folder.
Result<void, IoError> begin_replacement(const std::filesystem::path& folder,
                                        const std::string& old_name, const std::string& new_name);

// Removes the note of `new_name` (the replacement is over, or never took place).
void end_replacement(const std::filesystem::path& folder, const std::string& new_name);

// For each note in `folder`: when its new jar is there, the old one is removed (a note whose
// old jar cannot be removed stays for the next time); then the note goes. Never fails; a note
// that is no note of this kind (not a regular file, too long, naming an unacceptable or the
// same file) is removed and nothing else is touched.
void finish_replacements(const std::filesystem::path& folder);

}  // namespace tavrin
