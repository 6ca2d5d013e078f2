/*
 * Compares the message of each listed skin error with its exact French text, through message() and
 * again through fmt_skin_error, then checks the quoted form given by skin_error_text.
 */
#include "skins/skin_error.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(SkinError, EveryTextByteForByte) {
  struct Case {
    SkinError e;
    const char* text;
  };
  // The disk case relies on the system's own wording: errno 28 is ENOSPC on Linux.
  const Case cases[] = {
      {SkinError::invalid_skin(),
       "Ce fichier n'est pas un skin Minecraft : il faut une image .png de 64×64 pixels."},
      {SkinError::rejected(400), "Minecraft a refusé le skin (HTTP 400)."},
      {SkinError::too_many_changes(),
       "Trop de changements de skin en peu de temps, réessaie dans quelques minutes."},
      {SkinError::network(http::HttpError{"Timeout was reached", 0, false, {}}),
       "Erreur réseau : Timeout was reached"},
      {SkinError::io(IoError::from_errno(28)),
       "Erreur disque : No space left on device (os error 28)"},
      {SkinError::auth(AuthError::no_java_edition()),
       "Ce compte Microsoft ne possède pas Minecraft: Java Edition."},
      {SkinError::auth(AuthError::secret_store(keyring::KeyringError::unavailable())),
       "Coffre du système indisponible : the Secret Service is not available on the session bus"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.message(), c.text);
    EXPECT_EQ(fmt_skin_error(c.e), c.text);
  }
  // The expected value includes the surrounding double quotes. A status other than the 400 above
  // shows that the number is filled in.
  EXPECT_EQ(skin_error_text(SkinError::rejected(413)),
            "\"Minecraft a refusé le skin (HTTP 413).\"");
}

}  // namespace
}  // namespace tavrin
