// One running instance per session: a well-known name on the D-Bus session bus.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// Called with the other process's arguments and working directory, on the thread whose
// main context was the default when the guard was claimed.
using SecondInstanceFn = std::function<void(std::vector<std::string> argv, std::string cwd)>;

class SingleInstance {
 public:
  enum class Role {
    Primary,    // this process owns the name and answers later starts
    Secondary,  // another process owns it; it has been handed our arguments
    NoBus,      // no session bus: run without a guard
  };

  // Claims the name derived from `identifier`. As Secondary, calls the owner's ExecuteCallback
  // with `argv` and `cwd` before returning. `diagnostic` gets a one-line reason for NoBus.
  static std::unique_ptr<SingleInstance> claim(const std::string& identifier,
                                               const std::vector<std::string>& argv,
                                               const std::string& cwd, SecondInstanceFn on_second,
                                               std::string* diagnostic = nullptr);
  ~SingleInstance();
  Role role() const { return role_; }

  // Gives the name up now, so that a process started next can claim it; later starts are
  // no longer answered. Error text when the bus refused (the name still goes when the
  // connection, closed here, is gone). Nothing to do unless Primary.
  std::optional<std::string> release();

  struct Impl;

 private:
  explicit SingleInstance(Role r);
  Role role_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin
