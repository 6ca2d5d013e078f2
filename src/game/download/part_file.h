// The file side of a download's attempt: its folder and its temporary file.
#pragma once

#include <string>

namespace tavrin {

// mkdir -p: the folder and every missing ancestor; something else than a folder in the way
// fails with ENOTDIR. One stat when the folder is there.
bool make_folders(const std::string& dir);

// A fresh temporary file, opened for writing: whatever stands at its path (a link left there) is
// replaced, never written through. -1 with errno on failure.
int create_part(const std::string& part);

}  // namespace tavrin
