// Child processes started without a shell, with their output piped back.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/io_error.h"
#include "support/result.h"
#include "support/unique_fd.h"

namespace tavrin {

// How a child ended: its exit code when it exited, none when a signal ended it or waiting
// for it failed.
struct ChildExit {
  std::optional<int> code;
  std::optional<int> signal;
};

class ChildProcess {
 public:
  struct Options {
    std::filesystem::path program;  // run as is: no search path, no shell
    std::vector<std::string> args;  // after the program name
    std::filesystem::path cwd;
  };

  // Starts the program with standard input on /dev/null and standard output and error on
  // pipes. No other descriptor of this process reaches the child, and it starts with the
  // default signal dispositions and no blocked signal, whatever this process has set. The
  // environment is this process's. The child is never killed by this handle.
  static Result<ChildProcess, IoError> spawn_piped(const Options& options);

  ChildProcess(ChildProcess&&) noexcept = default;
  ChildProcess& operator=(ChildProcess&&) noexcept = default;
  ~ChildProcess() = default;

  pid_t pid() const { return pid_; }
  // Readable once the child has ended; empty when the kernel offers no process descriptors.
  const UniqueFd& exit_fd() const { return pidfd_; }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }

  // Reaps the child when it has ended; nothing while it runs. Once reaped, the same result.
  std::optional<ChildExit> try_wait();
  // Blocks until the child has ended.
  ChildExit wait();

 private:
  ChildProcess() = default;
  std::optional<ChildExit> reap(int flags);

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::optional<ChildExit> exit_;
};

}  // namespace tavrin
