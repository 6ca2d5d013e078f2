// apply_skin through the dispatcher, against a loopback stand-in for the Minecraft services and
// the texture host, with the session's real keyring.
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "auth/current_session.h"
#include "auth/endpoints.h"
#include "auth/secret_store.h"
#include "fixtures/auth_fakes.h"
#include "fixtures/command_harness.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/http_server.h"
#include "fixtures/skin_images.h"
#include "fixtures/test_context.h"
#include "skins/apply_skin.h"
#include "skins/skin_image.h"
#include "skins/skin_library.h"
#include "store/app_state.h"
#include "support/crypto.h"

namespace tavrin {
namespace {

using test::png_image;

// Expected both for textures refused before any request and for downloads that grow larger than a
// skin.
const std::string kInvalidSkin =
    "Ce fichier n'est pas un skin Minecraft : il faut une image .png de 64×64 pixels.";
constexpr const char* kSkinsPath = "/minecraft/profile/skins";
constexpr const char* kCapePath = "/minecraft/profile/capes/active";

// What the services answer: the profile with the new skin and the given active cape.
std::string profile_reply(const std::string& uuid, const std::string& name,
                          const std::string& active_cape) {
  // Both capes are always listed, and an empty active_cape matches neither, so both are then
  // inactive.
  nlohmann::json capes = nlohmann::json::array();
  for (const char* id : {"cape-a", "cape-b"})
    capes.push_back({{"id", id},
                     {"state", active_cape == id ? "ACTIVE" : "INACTIVE"},
                     {"url", std::string("http://textures.example/") + id},
                     {"alias", id}});
  // The id goes out without dashes and the texture addresses as http, while the launcher's own
  // profile holds https addresses; the success test relies on that conversion.
  return nlohmann::json{{"id", test::undashed(uuid)},
                        {"name", name},
                        {"skins",
                         {{{"id", "s1"},
                           {"state", "ACTIVE"},
                           {"url", "http://textures.example/new-skin"},
                           {"variant", "SLIM"}}}},
                        {"capes", capes}}
      .dump();
}

// Stands in for the Minecraft services and the texture host on one loopback server. Each kind of
// request answers with a different active cape: cape-b for the skin upload, none for DELETE, and
// the requested one for PUT. The cape in the final reply therefore tells which request's answer
// was used.
struct Services {
  // The token is built from uuid, so uuid has to stay declared before token in the struct.
  Services() : uuid(test::random_account_uuid()), token("mc-token-" + uuid.substr(0, 8)) {
    options.endpoints.minecraft_services = server.url();
    // The host is given without a port, yet addresses that carry the server's port are accepted in
    // the download tests.
    options.endpoints.textures_host = "127.0.0.1";
    server.serve(kSkinsPath, profile_reply(uuid, "Steve", "cape-b"), 200, "application/json");
    server.on("DELETE", kCapePath, [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(profile_reply(uuid, "Steve", ""), "application/json");
    });
    server.on("PUT", kCapePath, [this](const httplib::Request& req, httplib::Response& res) {
      // With exceptions turned off, a malformed body gives a discarded value that is not an
      // object. The reply then has no active cape, and the test fails on its own expectation
      // instead of inside the handler.
      auto body = nlohmann::json::parse(req.body, nullptr, false);
      const std::string cape = body.is_object() && body["capeId"].is_string() ? body["capeId"] : "";
      res.set_content(profile_reply(uuid, "Steve", cape), "application/json");
    });
  }
  // Lists the requests as method and path in the order logged, for example "POST
  // /minecraft/profile/skins", so that one comparison checks both which requests were made and
  // their order.
  std::vector<std::string> sequence() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  test::HttpServer server;
  std::string uuid;
  std::string token;
  AuthOptions options;
};

// A signed-in launcher with its own data folder, services and command harness. Member order
// matters: state is built from sandbox, and ctx keeps pointers to state and current, so those must
// be constructed earlier and destroyed later.
struct Launcher {
  // The argument says which cape the session in memory holds as active. The account owns both
  // capes either way.
  explicit Launcher(std::optional<std::string> active_cape = std::nullopt)
      : state(sandbox.data_root() / "launcher.json", sandbox.data_root(), Stored{}) {
    Profile profile{
        services.uuid, "Steve", SkinInfo{"https://textures.example/old", "classic"}, {}};
    for (const char* id : {"cape-a", "cape-b"})
      profile.capes.push_back(
          {id, id, std::string("https://textures.example/") + id, active_cape == std::string(id)});
    // Kept so that the failure tests can check that the session did not change at all.
    before = Session{profile, services.token, 1'900'000'000};
    current.replace(before);
    Stored stored;
    // The active account is the second one, so a test can see that the update finds it by uuid and
    // leaves Alex alone.
    stored.accounts = {{"11111111-1111-1111-1111-111111111111", "Alex", std::nullopt},
                       {services.uuid, "Steve", std::string("https://textures.example/old")}};
    stored.active_account = services.uuid;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
    // cannot be used in a constructor.
    EXPECT_TRUE(state.modify([&](Stored& s) { s = stored; }).ok());
    ctx->auth = services.options;
  }
  // The keyring is the session's real one and outlives the test, so the entry is removed here. The
  // result is ignored because many tests never write one.
  ~Launcher() { (void)delete_secret("session:" + services.uuid); }

  test::Answer apply(const std::string& texture, const std::string& model,
                     const std::optional<std::string>& cape) {
    nlohmann::json args{{"texture", texture}, {"model", model}};
    // Without a cape the key is left out of the arguments; it is not sent as null.
    if (cape) args["cape"] = *cape;
    return harness.call("apply_skin", args.dump());
  }

  test::HomeSandbox sandbox;
  Services services;
  AppState state;
  CurrentSession current;
  Session before;
  test::TestContext ctx{{.app_state = &state, .current_session = &current}};
  test::CommandHarness harness{ctx};
};

std::string data_url(const std::string& bytes) { return png_data_url(bytes); }

// The skin is uploaded first in every case. A cape request follows only if the wanted cape differs
// from the active one: PUT to set one, DELETE to remove one. In the last case cape-a is both
// active and requested, so nothing follows, and the reply shows cape-b from the upload's answer.
TEST(ApplySkin, CapeRulesDecideTheRequests) {
  struct Case {
    const char* what;
    std::optional<std::string> active, requested;
    std::vector<std::string> sequence;
    std::string active_after;  // in the reply
  } cases[] = {
      {"no cape, none active",
       std::nullopt,
       std::nullopt,
       {"POST /minecraft/profile/skins"},
       "cape-b"},
      {"no cape, one active",
       "cape-a",
       std::nullopt,
       {"POST /minecraft/profile/skins", "DELETE /minecraft/profile/capes/active"},
       ""},
      {"a cape, none active",
       std::nullopt,
       "cape-a",
       {"POST /minecraft/profile/skins", "PUT /minecraft/profile/capes/active"},
       "cape-a"},
      {"another cape",
       "cape-b",
       "cape-a",
       {"POST /minecraft/profile/skins", "PUT /minecraft/profile/capes/active"},
       "cape-a"},
      {"the active cape", "cape-a", "cape-a", {"POST /minecraft/profile/skins"}, "cape-b"},
  };
  for (const auto& c : cases) {
    // A new launcher for each case keeps the request log down to that case.
    Launcher l(c.active);
    auto a = l.apply(data_url(png_image(64, 64)), "slim", c.requested);
    ASSERT_TRUE(a.ok) << c.what << ": " << a.json;
    EXPECT_EQ(l.services.sequence(), c.sequence) << c.what;
    // The reply is the profile of the last request made.
    auto reply = nlohmann::json::parse(a.json);
    // Stays empty when no cape is active, which is what the DELETE case expects.
    std::string active;
    for (const auto& cape : reply["capes"])
      if (cape["active"] == true) active = cape["id"];
    EXPECT_EQ(active, c.active_after) << c.what;
    for (const auto& r : l.services.server.requests())
      EXPECT_EQ(r.header("Authorization"), "Bearer " + l.services.token) << c.what;
    const auto requests = l.services.server.requests();
    if (requests.size() == 2 && requests[1].method == "PUT") {
      // Compared as text, so the body must hold this single key and no extra spacing.
      EXPECT_EQ(requests[1].body, R"({"capeId":")" + *c.requested + R"("})") << c.what;
      EXPECT_EQ(requests[1].header("Content-Type"), "application/json") << c.what;
    }
  }
}

TEST(ApplySkin, UploadIsAMultipartFormWithVariantAndFile) {
  Launcher l;
  const std::string image = png_image(64, 32, 500, '\x01');
  // The model is not checked against a list of known names: it must reach the variant field
  // unchanged. The 64×32 image also shows that this older format is accepted besides 64×64.
  auto a = l.apply(data_url(image), "weird-model", std::nullopt);
  ASSERT_TRUE(a.ok) << a.json;
  const auto requests = l.services.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& upload = requests[0];
  // Only the beginning is compared, because the boundary that follows is chosen for the request.
  EXPECT_EQ(upload.header("Content-Type")->rfind("multipart/form-data; boundary=", 0), 0u);
  // The server's log keys the parts by name: the order is checked on the built request below.
  ASSERT_EQ(upload.parts.size(), 2u);
  // Returns an empty part when the name is absent, so the comparisons below fail with a message
  // and nothing is dereferenced.
  auto part = [&](const std::string& name) {
    for (const auto& p : upload.parts)
      if (p.name == name) return p;
    return test::RecordedPart{};
  };
  EXPECT_EQ(part("variant").content, "weird-model");
  EXPECT_EQ(part("variant").filename, "");
  EXPECT_EQ(part("file").filename, "skin.png");
  EXPECT_EQ(part("file").content_type, "image/png");
  EXPECT_EQ(part("file").content, image);
  const auto built = skin_upload_request("http://x/minecraft/profile", "t", "slim", image);
  ASSERT_EQ(built.multipart.size(), 2u);
  EXPECT_EQ(built.multipart[0].name, "variant");
  EXPECT_EQ(built.multipart[1].name, "file");
}

// A successful call saves in three places: the keyring, then launcher.json, and last the session
// in memory. Each is compared with the profile from the reply to the final request, here the PUT
// for cape-b.
TEST(ApplySkin, SuccessUpdatesKeyringLauncherJsonAndCurrentSession) {
  Launcher l("cape-a");
  auto a = l.apply(data_url(png_image(64, 64)), "slim", std::string("cape-b"));
  ASSERT_TRUE(a.ok) << a.json;

  auto profile =
      profile_from_json(nlohmann::json::parse(profile_reply(l.services.uuid, "Steve", "cape-b")));
  ASSERT_TRUE(profile.ok());
  EXPECT_EQ(a.json, serialize_profile(*profile));
  // The reply gave this address as http; reading the profile turns it into https.
  EXPECT_EQ(profile->skin->url, "https://textures.example/new-skin");

  // Only the profile changes; the token and the last value are carried over from the session
  // before the call.
  const Session expected{*profile, l.services.token, 1'900'000'000};
  EXPECT_EQ(l.current.copy(), expected);

  auto stored = read_secret("session:" + l.services.uuid);
  // Two levels have to be checked before the record is read: whether the keyring could be read,
  // and whether it holds an entry.
  ASSERT_TRUE(stored.ok());
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ(**stored, session_record(expected));

  // Reads the file from disk, so this shows that the change was written and not merely held in the
  // state.
  auto file = nlohmann::json::parse(test::read_file(l.state.store_path));
  ASSERT_EQ(file["accounts"].size(), 2u);
  EXPECT_EQ(file["accounts"][0]["name"], "Alex");
  EXPECT_EQ(file["accounts"][1]["uuid"], l.services.uuid);
  EXPECT_EQ(file["accounts"][1]["skinUrl"], "https://textures.example/new-skin");
  EXPECT_EQ(file["activeAccount"], l.services.uuid);
}

// Refusals of the skin and of the cape give the same messages. In the cape cases the upload has
// already succeeded, yet the session in memory stays as it was and nothing is written to the
// keyring.
TEST(ApplySkin, ServiceRefusalsKeepTheSession) {
  struct Case {
    const char* path;  // answered with the refusal
    int status;
    std::string text;
  } cases[] = {
      {kSkinsPath, 429,
       "Trop de changements de skin en peu de temps, réessaie dans quelques minutes."},
      {kSkinsPath, 400, "Minecraft a refusé le skin (HTTP 400)."},
      {kCapePath, 429,
       "Trop de changements de skin en peu de temps, réessaie dans quelques minutes."},
      {kCapePath, 400, "Minecraft a refusé le skin (HTTP 400)."},
  };
  for (const auto& c : cases) {
    Launcher l;
    // The launcher starts without an active cape and cape-a is requested, so the cape step is a
    // PUT. Turning one side into std::string makes this compare the text and not the pointers.
    l.services.server.on(c.path == std::string(kSkinsPath) ? "POST" : "PUT", c.path,
                         [&c](const httplib::Request&, httplib::Response& res) {
                           res.status = c.status;
                           res.set_content(R"({"errorMessage":"no"})", "application/json");
                         });
    auto a = l.apply(data_url(png_image(64, 64)), "classic", std::string("cape-a"));
    EXPECT_FALSE(a.ok) << c.path;
    EXPECT_EQ(a.text(), c.text) << c.path;
    EXPECT_EQ(l.current.copy(), l.before) << c.path;
    // The launcher fixture never writes a keyring entry itself, so one found here could only come
    // from the refused call.
    EXPECT_FALSE(read_secret("session:" + l.services.uuid)->has_value()) << c.path;
  }
}

TEST(ApplySkin, ReplyThatIsNotJsonIsANetworkError) {
  Launcher l;
  l.services.server.serve(kSkinsPath, "<html>", 200, "text/html");
  auto a = l.apply(data_url(png_image(64, 64)), "classic", std::nullopt);
  EXPECT_FALSE(a.ok);
  // Only the prefix is fixed; the rest depends on the underlying error.
  EXPECT_EQ(a.text().rfind("Erreur réseau : ", 0), 0u) << a.text();
  EXPECT_EQ(l.current.copy(), l.before);
}

TEST(ApplySkin, BadTexturesAreRefusedBeforeAnyRequest) {
  const std::string good = crypto::base64_encode(png_image(64, 64));
  std::string unpadded = crypto::base64_encode(png_image(64, 64, 65));
  // Makes sure there is padding to strip. An image whose length is divisible by three would encode
  // without any, and the unpadded case would then be a valid texture.
  ASSERT_EQ(unpadded.back(), '=');
  while (unpadded.back() == '=') unpadded.pop_back();
  struct Case {
    std::string texture;  // "{port}" stands for the stand-in's port
  } cases[] = {
      {"DATA:image/png;base64," + good},
      {"data:image/PNG;base64," + good},
      {"data:image/png;base64," + unpadded},
      {"data:image/png;base64," + good + "\n"},
      {"data:image/png;base64," + crypto::base64_encode(png_image(128, 128))},
      {"not a url"},
      {"http://localhost:{port}/skin.png"},
      {"http://127.0.0.1.evil.example:{port}/skin.png"},
      {"http://evil.example/?@127.0.0.1/skin.png"},
  };
  for (const auto& c : cases) {
    Launcher l;
    // The stand-in would answer with a sound skin on any path, were it asked.
    l.services.server.serve("/skin.png", png_image(64, 64), 200, "image/png");
    std::string texture = c.texture;
    // The port is known only once this case's server is running, so it is filled in here; 6 is the
    // length of "{port}".
    if (auto at = texture.find("{port}"); at != std::string::npos)
      texture.replace(at, 6, std::to_string(l.services.server.port()));
    auto a = l.apply(texture, "classic", std::nullopt);
    EXPECT_FALSE(a.ok) << texture;
    EXPECT_EQ(a.text(), kInvalidSkin) << texture;
    // The error text alone would not show this, because a skin refused after its download gives
    // the same message.
    EXPECT_TRUE(l.services.server.requests().empty()) << texture;
    EXPECT_EQ(l.current.copy(), l.before);
  }
}

TEST(ApplySkin, TextureFromTheTextureHostIsDownloadedThenUploaded) {
  Launcher l;
  const std::string image = png_image(64, 32, 700);
  l.services.server.serve("/texture/abc", image, 200, "image/png");
  auto a = l.apply(l.services.server.url("/texture/abc"), "classic", std::nullopt);
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(l.services.sequence(),
            (std::vector<std::string>{"GET /texture/abc", "POST /minecraft/profile/skins"}));
  const auto requests = l.services.server.requests();
  // The account's token goes to the Minecraft services only and must not be sent along with the
  // texture download.
  EXPECT_FALSE(requests[0].header("Authorization"));
  // The upload sends variant first, but the server's log orders parts by name, which puts file at
  // index 0.
  EXPECT_EQ(requests[1].parts.at(0).name, "file");
  EXPECT_EQ(requests[1].parts.at(0).content, image);
}

TEST(ApplySkin, TextureDownloadFailuresAreNetworkErrors) {
  Launcher l;
  l.services.server.serve("/texture/gone", "missing", 404);
  auto a = l.apply(l.services.server.url("/texture/gone"), "classic", std::nullopt);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text().rfind("Erreur réseau : HTTP status client error (404 Not Found)", 0), 0u)
      << a.text();
  // The failed download ends the command, so no upload follows.
  EXPECT_EQ(l.services.sequence(), (std::vector<std::string>{"GET /texture/gone"}));
}

TEST(ApplySkin, TextureDownloadStopsAtTheSizeOfASkin) {
  Launcher l;
  // Declared too large: refused from the headers.
  l.services.server.serve("/texture/big", png_image(64, 64, kMaxSkinBytes + 1), 200, "image/png");
  // No length, then more than a skin, then nothing until the test ends: a reader that waited
  // for the end of the body would still be waiting.
  std::promise<void> release;
  // A shared future can be copied into the handler and the content provider, and each copy can be
  // waited on, which a plain future does not allow.
  auto released = release.get_future().share();
  l.services.server.on("GET", "/texture/endless",
                       [released](const httplib::Request&, httplib::Response& res) {
                         res.set_chunked_content_provider(
                             "image/png", [released](std::size_t offset, httplib::DataSink& sink) {
                               // The offset counts the bytes already produced. The extra 64 KiB
                               // puts the pause clearly past the size of a skin, so a reader that
                               // enforces the limit has seen enough to stop before it.
                               if (offset > kMaxSkinBytes + 65536) {
                                 released.wait();
                                 return false;
                               }
                               // The first chunk starts as a real 64×64 image, so it is the size
                               // that causes the refusal and not the image header.
                               const std::string chunk =
                                   offset == 0 ? png_image(64, 64, 16384) : std::string(16384, 'x');
                               return sink.write(chunk.data(), chunk.size());
                             });
                       });
  // Declared after the launcher and therefore destroyed before it: the provider is released before
  // the server goes away, even if an assertion ends the test early. Otherwise its thread could
  // still be blocked in wait() at that point.
  struct Release {
    std::promise<void>& p;
    ~Release() { p.set_value(); }
  } on_exit{release};

  for (const char* path : {"/texture/big", "/texture/endless"}) {
    auto a = l.apply(l.services.server.url(path), "classic", std::nullopt);
    EXPECT_FALSE(a.ok) << path;
    EXPECT_EQ(a.text(), kInvalidSkin) << path;
  }
  // Neither download may lead to an upload, not even of the part that had been read.
  EXPECT_EQ(l.services.server.count(kSkinsPath), 0u);
}

TEST(ApplySkin, WithoutASessionNothingIsSent) {
  Launcher l;
  // launcher.json still names an active account, so it is the session in memory that decides
  // whether someone is signed in.
  l.current.replace(std::nullopt);
  auto a = l.apply(data_url(png_image(64, 64)), "classic", std::nullopt);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text(), "Aucun compte connecté.");
  EXPECT_TRUE(l.services.server.requests().empty());
}

TEST(ApplySkin, ProfileMissingFromTheReplyIsTheSignInError) {
  Launcher l;
  // Valid JSON but without an id, so no profile can be made from it. Unlike the HTML reply above,
  // this is reported as a failed profile step, with the status of the reply, 200, in the message.
  l.services.server.serve(kSkinsPath, R"({"name":"Steve"})", 200, "application/json");
  auto a = l.apply(data_url(png_image(64, 64)), "classic", std::nullopt);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text(), "Échec à l'étape profil Minecraft (HTTP 200).");
  EXPECT_EQ(l.current.copy(), l.before);
}

TEST(ApplySkin, UnwritableLauncherJsonKeepsTheOldSessionInMemory) {
  Launcher l;
  const auto root = l.sandbox.data_root();
  // Putting a file in place of the data folder makes every write inside it fail, whatever rights
  // the user running the test has.
  std::filesystem::remove_all(root);
  test::write_file(root, "a file where the data folder should be");
  auto a = l.apply(data_url(png_image(64, 64)), "slim", std::nullopt);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text().rfind("Impossible d'enregistrer les réglages : ", 0), 0u) << a.text();
  // The session in memory is replaced only after launcher.json has been saved, so a failed save
  // leaves the old one in place.
  EXPECT_EQ(l.current.copy(), l.before);
  // The keyring was written before launcher.json, and the account list in memory is updated.
  EXPECT_TRUE(read_secret("session:" + l.services.uuid)->has_value());
  // Index 1 is the active account; its new address is held in memory although the file could not
  // be written.
  EXPECT_EQ(stored_snapshot(l.state).accounts[1].skin_url, "https://textures.example/new-skin");
}

}  // namespace
}  // namespace tavrin
