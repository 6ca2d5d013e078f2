// Reading environment variables through a function, so that callers can be handed another
// environment than the process's.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

namespace tavrin {

// A variable's bytes, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

inline EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

}  // namespace tavrin
