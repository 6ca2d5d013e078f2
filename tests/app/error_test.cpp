/*
 * Pins down the launcher's user-facing error texts, their JSON form, their cause and their debug
 * form. Most cases build an Error directly and compare strings. The last one takes its message
 * from a real HTTP exchange with a one-request loopback server, so that bytes chosen by a peer
 * pass through the HTTP client before they reach the error texts.
 */
#include "app/error.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/http.h"

namespace tavrin {
namespace {

TEST(Error, EveryMessageByteForByte) {
  struct Case {
    Error e;
    const char* text;
  };
  // Arguments go into the sentence as they are, even when empty: invalid_version("") leaves
  // nothing between the colon and the full stop. The errno cases also fix the system's wording and
  // the number, so 2 ends in "(os error 2)".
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

// The reply is one bare JSON string, not an object, so quotes in an argument must be escaped: a"b
// is sent as a\"b, while the accents and « » stay as UTF-8.
TEST(Error, RejectionIsAJsonStringOnly) {
  EXPECT_EQ(error_text(Error::not_signed_in()), "\"Aucun compte connecté.\"");
  EXPECT_EQ(error_text(Error::not_a_mod("a\"b")),
            "\"« a\\\"b » n'est pas un mod Minecraft (.jar).\"");
}

// A spawn error wraps an IoError just as io does, yet reports no cause. The debug form is the
// variant's name, with its argument quoted in brackets when it has one.
TEST(Error, CauseOnlyForNetworkJsonAndIo) {
  EXPECT_FALSE(Error::spawn(IoError::from_errno(13)).cause());
  EXPECT_EQ(Error::io(IoError::msg("unknown path")).cause(), "unknown path");
  EXPECT_EQ(Error::network("x").cause(), "x");
  EXPECT_FALSE(Error::not_a_mod("m").cause());
  EXPECT_EQ(Error::not_a_mod("m").debug(), "NotAMod(\"m\")");
  EXPECT_EQ(Error::no_update().debug(), "NoUpdate");
}

// A loopback peer that answers one request with a status line of its own bytes.
class RawStatusServer {
 public:
  explicit RawStatusServer(std::string status_line) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0 from the zeroed struct, so the system picks a free one and getsockname
    // reads it back for url().
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started after listen(), so a client that connects before accept() runs is queued rather than
    // refused. The status line is moved into the thread, which then owns it.
    thread_ = std::thread([this, line = std::move(status_line)] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      // The request's head, then the answer; the client closes when it has read it.
      std::string head;
      char buf[1024];
      // The head may arrive in several reads, so they are gathered until the blank line that ends
      // it. A closed or failed connection ends the loop too.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      const std::string answer = line + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!::write(c, answer.data(), answer.size());
      // Keeps the connection open until the client closes its end, so the answer is not cut short
      // by an early close.
      while (::read(c, buf, sizeof buf) > 0) {
      }
      ::close(c);
    });
  }
  ~RawStatusServer() {
    // Waits for the thread to finish, which needs one connection: with none, accept() would block
    // and so would this join. The listening socket is closed only afterwards because the thread
    // uses it.
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/m.json"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A reason phrase is the server's own bytes: the error texts replace what is not UTF-8.
TEST(Error, TextsOfAServerReasonWithInvalidUtf8) {
  // 0xFF and 0xFE can occur nowhere in UTF-8, so each one becomes its own U+FFFD, the bytes EF BF
  // BD expected twice below.
  RawStatusServer server("HTTP/1.1 500 Panne\xff\xfe");
  auto r = http::get_ok(http::Client(), server.url());
  ASSERT_FALSE(r.ok());
  const Error e = Error::network(r.error().message);
  const std::string reason =
      "HTTP status server error (500 Panne\xEF\xBF\xBD\xEF\xBF\xBD) for url (" + server.url() + ")";
  EXPECT_EQ(error_text(e), "\"Erreur réseau : " + reason + "\"");
  EXPECT_EQ(e.debug(), "Network(\"" + reason + "\")");
}

}  // namespace
}  // namespace tavrin
