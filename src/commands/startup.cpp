/*
 * Puts signals and standard streams in a known state and looks for the start-minimised flag.
 */
#include "commands/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace tavrin {

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  // Ascending order matters: with 0 still closed, the open meant for 1 would return 0.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // open() returns the lowest free descriptor, which is this one.
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got != -1 && got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
}

bool has_minimized_flag(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], "--minimized") == 0) return true;
  return false;
}

}  // namespace tavrin
