#include "app/error.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Error, EveryMessageByteForByte) {
  struct Case {
    Error e;
    const char* text;
  };
  const Case cases[] = {
      {Error::not_signed_in(), "Aucun compte connecté."},
      {Error::no_quick_play(), "Ce mode ne se rejoint pas directement : passe par le Lobby."},
      {Error::unknown_server(), "Ce serveur ne fait pas partie de ceux que tu as déjà rejoints."},
      {Error::launcher_outdated(), "Une mise à jour du Tavrin Launcher est nécessaire pour jouer."},
      {Error::manifest_unavailable(),
       "Impossible de récupérer la configuration du jeu. Vérifie ta connexion Internet."},
      {Error::manifest_signature(),
       "La configuration du jeu reçue n'est pas signée par Tavrin Games : elle a été refusée."},
      {Error::unsupported_platform("linux-arm"), "Système non pris en charge : linux-arm."},
      {Error::invalid_version(""), "Données de version invalides : ."},
      {Error::not_a_mod("mod.zip"), "« mod.zip » n'est pas un mod Minecraft (.jar)."},
      {Error::no_update(), "Ce mod n'existe pas encore pour la version du serveur."},
      {Error::corrupted("http://x/a.jar"),
       "Fichier corrompu après téléchargement : http://x/a.jar"},
      {Error::spawn(IoError::from_errno(2)),
       "Java n'a pas pu démarrer : No such file or directory (os error 2)"},
      {Error::network("timeout"), "Erreur réseau : timeout"},
      {Error::json("EOF while parsing a value at line 1 column 0"),
       "Fichier de version illisible : EOF while parsing a value at line 1 column 0"},
      {Error::io(IoError::msg("unknown path")), "Erreur disque : unknown path"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.message(), c.text) << c.e.debug();
}

TEST(Error, RejectionIsAJsonStringOnly) {
  EXPECT_EQ(error_text(Error::not_signed_in()), "\"Aucun compte connecté.\"");
  EXPECT_EQ(error_text(Error::not_a_mod("a\"b")),
            "\"« a\\\"b » n'est pas un mod Minecraft (.jar).\"");
}

TEST(Error, CauseOnlyForNetworkJsonAndIo) {
  EXPECT_FALSE(Error::spawn(IoError::from_errno(13)).cause());
  EXPECT_EQ(Error::io(IoError::msg("unknown path")).cause(), "unknown path");
  EXPECT_EQ(Error::network("x").cause(), "x");
  EXPECT_FALSE(Error::not_a_mod("m").cause());
  EXPECT_EQ(Error::not_a_mod("m").debug(), "NotAMod(\"m\")");
  EXPECT_EQ(Error::no_update().debug(), "NoUpdate");
}

}  // namespace
}  // namespace tavrin
