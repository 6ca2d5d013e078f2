#include "update/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "app/running_program.h"
#include "support/file_io.h"
#include "support/io_error.h"
#include "support/text.h"

namespace tavrin::update {
namespace fs = std::filesystem;

namespace {

std::string os_error(int e) { return IoError::from_errno(e).text(); }

}  // namespace

Installation running_installation() {
  if (auto appimage = running_appimage()) return {BundleType::AppImage, fs::path(*appimage)};
  const char* named = std::getenv("APPIMAGE");
  if (named && *named) return {BundleType::ForeignAppImage, fs::path(named)};
  return {kShippedBundle, {}};
}

Result<void, std::string> replace_file(const fs::path& target, std::string_view bytes) {
  std::error_code ec;
  // Replace the file itself, not a link that points at it.
  fs::path real = fs::canonical(target, ec);
  if (ec) return fail(fmt::format("{} introuvable : {}", target.string(), os_error(ec.value())));
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0)
    return fail(fmt::format("{} illisible : {}", real.string(), os_error(errno)));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("{} n'est pas un fichier", real.string()));

  std::string tmpl =
      (real.parent_path() / ("." + real.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0)
    return fail(fmt::format("impossible d'écrire dans {} : {}", real.parent_path().string(),
                            os_error(errno)));
  // Any failure from here removes the new file and leaves the target untouched.
  auto abandon = [&](int e, const char* what) -> Result<void, std::string> {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(fmt::format("{} {} impossible : {}", what, tmpl, os_error(e)));
  };
  if (!write_all(fd, bytes)) {
    int e = errno;
    return abandon(e, "écriture de");
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) {
    int e = errno;
    return abandon(e, "changement des droits de");
  }
  if (::fsync(fd) != 0) {
    int e = errno;
    return abandon(e, "écriture de");
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return fail(fmt::format("écriture de {} impossible : {}", tmpl, os_error(e)));
  }
  if (::rename(tmpl.c_str(), real.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return fail(fmt::format("remplacement de {} impossible : {}", real.string(), os_error(e)));
  }
  // Make the rename itself durable; a failure here changes nothing for the user.
  int dir = ::open(real.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void, std::string> install_package(const Installation& where, std::string_view package) {
  switch (where.type) {
    case BundleType::AppImage:
      if (!where.appimage.is_absolute())
        return fail(fmt::format("APPIMAGE ne donne pas un chemin absolu : « {} »",
                                where.appimage.string()));
      return replace_file(where.appimage, package);
    case BundleType::ForeignAppImage:
      return fail(fmt::format(
          "le launcher ne s'exécute pas depuis l'AppImage « {} » que désigne la variable APPIMAGE "
          "(héritée d'un autre programme) : ce fichier n'est pas remplacé",
          utf8_lossy(where.appimage.string())));
    case BundleType::Rpm:
      return fail(std::string(
          "le launcher a été installé par un paquet RPM du système ; mets-le à jour avec le "
          "gestionnaire de paquets de ta distribution"));
  }
  return fail(std::string("type d'installation inconnu"));
}

}  // namespace tavrin::update
