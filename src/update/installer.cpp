/*
 * Works out how the launcher is installed and, for an AppImage, swaps its file for the new
 * package. install_package acts on the Installation it is given: only the AppImage type reaches
 * replace_file, the others fail with a text for the user. replace_file prepares a temporary file
 * beside the target and leaves writing, mode and rename to replace_file_from, whose failed step
 * selects the message.
 */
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
  // Reached only when running_appimage() finds nothing, so a value here names some other image. An
  // empty variable counts as unset.
  const char* named = std::getenv("APPIMAGE");
  if (named && *named) return {BundleType::ForeignAppImage, fs::path(named)};
  return {kShippedBundle, {}};
}

Result<void, std::string> replace_file(const fs::path& target, std::string_view bytes) {
  std::error_code ec;
  // Replace the file itself, not a link that points at it.
  fs::path real = fs::canonical(target, ec);
  if (ec) return fail(fmt::format("{} introuvable : {}", target.string(), os_error(ec.value())));
  // Supplies the permission bits the new file receives: the mask 07777 applied below drops the
  // file type and keeps the rest of the mode.
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0)
    return fail(fmt::format("{} illisible : {}", real.string(), os_error(errno)));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("{} n'est pas un fichier", real.string()));

  // The new file sits in the target's own directory because a rename cannot cross filesystems. For
  // "/opt/a.AppImage" the template is "/opt/.a.AppImage.update-XXXXXX".
  std::string tmpl =
      (real.parent_path() / ("." + real.filename().string() + ".update-XXXXXX")).string();
  // mkostemp overwrites the X's in place, so from here on tmpl holds the real name of the new
  // file. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!fd)
    return fail(fmt::format("impossible d'écrire dans {} : {}", real.parent_path().string(),
                            os_error(errno)));
  // Any failure from here removes the new file and leaves the target untouched.
  auto replaced = replace_file_from(std::move(fd), tmpl, real, bytes, st.st_mode & 07777);
  if (replaced) return {};
  const std::string why = replaced.error().error.text();
  switch (replaced.error().step) {
    case ReplaceStep::write:
      return fail(fmt::format("écriture de {} impossible : {}", tmpl, why));
    case ReplaceStep::set_mode:
      return fail(fmt::format("changement des droits de {} impossible : {}", tmpl, why));
    case ReplaceStep::rename:
      // Leaves the switch for the message below, which names the target, since by this step the
      // new file is already complete.
      break;
  }
  return fail(fmt::format("remplacement de {} impossible : {}", real.string(), why));
}

Result<void, std::string> install_package(const Installation& where, std::string_view package) {
  switch (where.type) {
    case BundleType::AppImage:
      // A relative path would be resolved against the current directory, which may no longer be
      // the one it was meant for.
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
  // Reached only by a value outside the enumerators, as each case above returns.
  return fail(std::string("type d'installation inconnu"));
}

}  // namespace tavrin::update
