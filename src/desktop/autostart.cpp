/*
 * Writes, removes and looks for the desktop entry that starts the launcher at login. The file
 * itself is the whole state: nothing is cached, and each call works out its path again. The Exec
 * line passes through two layers, argument quoting first and string escaping second, which a
 * reader of the entry undoes in reverse.
 */
#include "desktop/autostart.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "support/file_io.h"
#include "support/io_error.h"

namespace tavrin {

namespace {

std::optional<std::filesystem::path> home_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset and falls through to the user database.
  if (home && *home) return std::filesystem::path(home);
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

// An empty argument becomes a pair of quotes, or it would vanish from the command line.
std::string quote_argument(const std::string& arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string out;
  bool needs_quotes = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
  if (!needs_quotes) {
    out = arg;
  } else {
    out = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  // '%' starts a field code.
  std::string escaped;
  // Runs whether or not quotes were added: 100% becomes 100%% and stays unquoted.
  for (char c : out) {
    if (c == '%')
      escaped += "%%";
    else
      escaped += c;
  }
  return escaped;
}

// The string-value escapes of desktop entries, applied after quoting.
std::string escape_value(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string os_text(const std::error_code& ec) { return IoError::from_errno(ec.value()).text(); }

}  // namespace

// The backslashes added by quoting are doubled here: a$b is quoted as "a\$b" and written as
// "a\\$b".
std::string desktop_exec_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quote_argument(program);
  for (const auto& a : args) line += " " + quote_argument(a);
  return escape_value(line);
}

DesktopAutostart::DesktopAutostart(std::string app_name, std::string program,
                                   std::vector<std::string> args)
    : app_name_(std::move(app_name)), program_(std::move(program)), args_(std::move(args)) {}

std::string DesktopAutostart::entry_text() const {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + app_name_ +
         "\nComment=" + app_name_ + "startup script\nExec=" + desktop_exec_line(program_, args_) +
         "\nStartupNotify=false\nTerminal=false";
}

std::optional<std::filesystem::path> DesktopAutostart::entry_path() const {
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config" / "autostart" / (app_name_ + ".desktop");
}

// Returns nullopt on success and an error text otherwise. Enabling again rewrites the entry with
// the current program and arguments.
std::optional<std::string> DesktopAutostart::enable() {
  auto path = entry_path();
  if (!path) return std::string("no home directory");
  auto dir = path->parent_path();
  // Only the autostart folder is created: a missing ~/.config is a failure.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return IoError::from_errno(errno).text();
  // Replaced whole: a crash mid-write must not leave the session an entry cut short.
  auto temporary = *path;
  // Lies beside the entry and does not end in .desktop, so a leftover is not taken for an
  // autostart entry.
  temporary += ".tmp";
  auto written = replace_file(*path, temporary, entry_text());
  if (!written) return written.error().text();
  return std::nullopt;
}

std::optional<std::string> DesktopAutostart::disable() {
  auto path = entry_path();
  if (!path) return std::string("no home directory");
  std::error_code ec;
  // A file that is already gone sets no error, so disabling twice succeeds.
  std::filesystem::remove(*path, ec);
  if (ec) return os_text(ec);
  return std::nullopt;
}

bool DesktopAutostart::is_enabled() {
  auto path = entry_path();
  std::error_code ec;
  // Tests presence, not content. The error-code overload does not throw, and a failed lookup reads
  // as disabled.
  return path && std::filesystem::exists(*path, ec);
}

std::string autostart_program_path() {
  // An AppImage runs from a temporary mount, so the executable's own path would be gone at the
  // next login.
  if (auto appimage = running_appimage()) return *appimage;
  return running_executable_path();
}

}  // namespace tavrin
