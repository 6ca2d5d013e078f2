// Process-level preparation done before the shell starts.
#pragma once

namespace tavrin {

// Ignores SIGPIPE (a write to a closed pipe fails with EPIPE instead of ending the process)
// and reopens each closed standard stream (0, 1, 2) on /dev/null.
void prepare_process();

// True when one of the arguments, program name included, is exactly "--minimized".
bool has_minimized_flag(int argc, const char* const* argv);

}  // namespace tavrin
