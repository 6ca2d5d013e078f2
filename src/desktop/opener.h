// Hands a URL or a folder to the desktop's default handler.
#pragma once

#include <optional>
#include <string>

#include "app/app.h"

namespace tavrin {

// Starts `xdg-open TARGET` (found on PATH) as a detached process with an argument vector:
// no shell ever sees the target. Returns the error text when it cannot be started.
class DesktopOpener : public Opener {
 public:
  std::optional<std::string> open(const std::string& target) override;
};

}  // namespace tavrin
