/*
 * Starts a child process with its input on /dev/null and its two outputs on pipes, and collects
 * its exit. spawn_piped returns an object owning the read ends, the pid and, if the kernel grants
 * one, a pidfd. try_wait and wait share reap, which stores the first result in exit_ so that a
 * collected pid is not waited for again.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tavrin {

namespace {

// Frees the spawn records however the start ends.
struct SpawnRecords {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnRecords() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnRecords() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

Result<void, IoError> make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  // pipe2 sets close-on-exec at creation, leaving no gap in which another thread's spawn could
  // inherit the ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(IoError::last());
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return {};
}

}  // namespace

Result<ChildProcess, IoError> ChildProcess::spawn_piped(const Options& options) {
  UniqueFd out_read, out_write, err_read, err_write;
  TAVRIN_TRY(make_pipe(out_read, out_write));
  TAVRIN_TRY(make_pipe(err_read, err_write));

  SpawnRecords rec;
  // The child performs these actions in the order added, so the pipe ends must be duplicated
  // before everything from 3 up is closed. The calls return their error code, and the first
  // failure skips the rest.
  int rc = posix_spawn_file_actions_addopen(&rec.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&rec.actions, out_write.get(), 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&rec.actions, err_write.get(), 2);
  // Whatever this process holds open without close-on-exec (a library's socket, a file of
  // another thread) stays out of the game.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&rec.actions, 3);
  if (rc == 0) rc = posix_spawn_file_actions_addchdir_np(&rec.actions, options.cwd.c_str());
  // The launcher ignores SIGPIPE and its threads may block signals; the game must not inherit
  // either.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&rec.attr, &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&rec.attr, &none);
  // Without these flags both signal sets would be ignored.
  if (rc == 0)
    rc = posix_spawnattr_setflags(&rec.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc != 0) return fail(IoError::from_errno(rc));

  std::string program = options.program.native();
  std::vector<std::string> strings;
  strings.reserve(options.args.size() + 1);
  strings.push_back(program);
  strings.insert(strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // Pointers are taken only once `strings` is complete, as later growth could move them.
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  ChildProcess child;
  rc = ::posix_spawn(&child.pid_, program.c_str(), &rec.actions, &rec.attr, argv.data(), environ);
  if (rc != 0) return fail(IoError::from_errno(rc));
  // Not reaped yet, so the pid cannot name another process.
  const long pidfd = ::syscall(SYS_pidfd_open, child.pid_, 0);
  if (pidfd >= 0) child.pidfd_.reset(static_cast<int>(pidfd));  // close-on-exec already
  // Only the read ends are kept. The write ends close on return, without which a reader would
  // never see end of file.
  child.stdout_ = std::move(out_read);
  child.stderr_ = std::move(err_read);
  return child;
}

std::optional<ChildExit> ChildProcess::reap(int flags) {
  if (exit_) return exit_;
  // With no child there is nothing to wait for, so a default ChildExit is recorded.
  if (pid_ <= 0) return exit_ = ChildExit{};
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, flags);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return std::nullopt;  // still running
  // A failed wait is recorded too, so later calls do not retry it.
  if (r < 0) return exit_ = ChildExit{};
  ChildExit e;
  // An exit with status 3 sets only the code; a kill by signal 9 sets only the signal.
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return exit_ = e;
}

std::optional<ChildExit> ChildProcess::try_wait() { return reap(WNOHANG); }

// Without WNOHANG waitpid does not return 0, so reap always has a value here.
ChildExit ChildProcess::wait() { return *reap(0); }

}  // namespace tavrin
