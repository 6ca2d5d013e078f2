// Against a real gnome-keyring whose collection is locked. Each test has a keyring of its own
// on a bus of its own, reached by child processes (the credential store is opened once per
// process, on the session bus).
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/auth_error.h"
#include "auth/current_session.h"
#include "auth/secret_store.h"
#include "build_settings.h"
#include "fixtures/child_role.h"
#include "fixtures/command_harness.h"
#include "fixtures/desktop_session.h"
#include "fixtures/home_sandbox.h"
#include "fixtures/private_keyring.h"
#include "fixtures/test_context.h"
#include "store/app_state.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// kUuid is the account whose secrets keyring_fill writes. kAbsent is never written, so it shows
// what a lookup without a match gives.
const char* const kUuid = "0a1b2c3d-1111-2222-3333-444455556666";
const char* const kAbsent = "0a1b2c3d-9999-2222-3333-444455556666";
const std::string kLockedText =
    "Coffre du système indisponible : le trousseau de clés est verrouillé et n'a pas été "
    "déverrouillé";

// Keeps three results apart: a failed store, a store that answered without a match, and a value.
// Errors go through AuthError, so the tests compare the text the player gets.
std::string outcome(const keyring::KResult<std::optional<std::string>>& r) {
  if (!r) return "error " + AuthError::secret_store(r.error()).message();
  return *r ? "value " + **r : "none";
}
std::string outcome(const keyring::KResult<void>& r) {
  return r ? "ok" : "error " + AuthError::secret_store(r.error()).message();
}

// Prints nothing, so run() returns an empty list on success. The exit code tells which write
// failed, and run() reports any code but 0.
TAVRIN_CHILD_ROLE(keyring_fill) {
  if (!write_secret(std::string("session:") + kUuid, "the session").ok()) return 1;
  if (!write_secret(std::string("refresh:") + kUuid, "the refresh token").ok()) return 2;
  return 0;
}

// One line per operation, as the player would be told.
TAVRIN_CHILD_ROLE(keyring_probe) {
  // The order matters when the keyring is open: the session is read before the last step
  // overwrites it, and the delete takes the refresh token, which leaves a single entry behind.
  std::printf("= read: %s\n", outcome(read_secret(std::string("session:") + kUuid)).c_str());
  std::printf("= read absent: %s\n",
              outcome(read_secret(std::string("session:") + kAbsent)).c_str());
  std::printf("= delete: %s\n", outcome(delete_secret(std::string("refresh:") + kUuid)).c_str());
  std::printf("= write: %s\n",
              outcome(write_secret(std::string("session:") + kUuid, "new")).c_str());
  return 0;
}

TAVRIN_CHILD_ROLE(keyring_remove_account) {
  // Set by the fixture's extra_env(), so the child works in the parent test's sandbox.
  const fs::path dir = std::getenv("TAVRIN_TEST_PATH");
  Stored stored;
  stored.accounts = {AccountRef{kUuid, "Steve", std::nullopt}};
  stored.active_account = kUuid;
  // Starts with one account, which is also the active one, so the count printed at the end tells
  // whether the command dropped it.
  AppState state(dir / "launcher.json", dir, stored);
  CurrentSession current;
  test::TestContext ctx{{.app_state = &state, .current_session = &current}};
  test::CommandHarness h(ctx);
  auto a = h.call("remove_account", nlohmann::json({{"uuid", kUuid}}).dump());
  // A failure prints the command's error text as it is, and a success puts "ok " before its JSON,
  // so the two cannot be confused.
  std::printf("= remove_account: %s\n", a.ok ? ("ok " + a.json).c_str() : a.text().c_str());
  std::printf("= accounts: %zu\n", stored_snapshot(state).accounts.size());
  return 0;
}

// Gives each test its own sandbox and keyring, and runs the roles above as child processes against
// them. The test process itself looks at the keyring through entries(), not through the credential
// store, and so sees what is stored whatever a role reports.
class LockedKeyring : public ::testing::Test {
 protected:
  // Runs a role against this test's keyring; its output lines.
  std::vector<std::string> run(const std::string& role) {
    // /proc/self/exe is this test binary, started again; the environment tells it which role to
    // play instead of running the tests.
    test::Child child({fs::read_symlink("/proc/self/exe").string()},
                      test::child_role_env(role, extra_env()));
    // Lines are kept without their "= " mark, so the expected lists below begin at the operation's
    // name.
    std::vector<std::string> lines;
    // Until the end of its output; the role's own lines begin with "= ".
    while (auto l = child.wait_line("= ", std::chrono::seconds(200))) lines.push_back(l->substr(2));
    EXPECT_EQ(child.wait_exit(std::chrono::seconds(30)), 0) << role;
    return lines;
  }
  std::vector<std::string> extra_env() const {
    // The keyring's own variables lead the child to the private bus rather than the desktop's.
    auto env = keyring.env();
    env.push_back("TAVRIN_TEST_PATH=" + sandbox.data_root().string());
    return env;
  }
  std::vector<std::string> entries() const { return keyring.users(settings::kAppId); }

  test::HomeSandbox sandbox;
  test::PrivateKeyring keyring;
};

TEST_F(LockedKeyring, ALockedCollectionIsTheStoresFailureAndNothingIsLost) {
  ASSERT_EQ(run("keyring_fill"), std::vector<std::string>{});
  // Taken while the keyring is still open, as the reference for the later comparisons. The entries
  // carry a "v2:" prefix that the callers of write_secret do not give.
  const auto stored = entries();
  ASSERT_EQ(stored, (std::vector<std::string>{std::string("v2:refresh:") + kUuid,
                                              std::string("v2:session:") + kUuid}));
  keyring.lock();

  // The keyring is asked to unlock; with nobody to answer its prompt it stays locked.
  test::Child monitor({"dbus-monitor", "--address", keyring.bus().address(),
                       "type='method_call',interface='org.freedesktop.Secret.Service',"
                       "member='Unlock'"},
                      {"PATH=" + std::string(std::getenv("PATH"))}, true);
  // NameAcquired, then NameLost once it monitors.
  ASSERT_TRUE(monitor.wait_line("signal", std::chrono::seconds(30)));
  // Once this second signal has come the monitor is in place, so no Unlock call of the roles below
  // escapes the count.
  ASSERT_TRUE(monitor.wait_line("signal", std::chrono::seconds(30)));

  // The absent entry still answers "none": finding no match needs no unlock, while reading,
  // deleting or replacing an existing secret does.
  EXPECT_EQ(run("keyring_probe"), (std::vector<std::string>{
                                      "read: error " + kLockedText,
                                      "read absent: none",
                                      "delete: error " + kLockedText,
                                      "write: error " + kLockedText,
                                  }));
  EXPECT_EQ(entries(), stored) << "a secret of the locked collection went away";

  // remove_account keeps the account while its secrets cannot be deleted.
  EXPECT_EQ(run("keyring_remove_account"),
            (std::vector<std::string>{"remove_account: " + kLockedText, "accounts: 1"}));
  EXPECT_EQ(entries(), stored);

  // The count ends after five seconds without a new call. Read, delete and write in the probe make
  // three, and remove_account adds at least one more, hence the minimum of four.
  std::size_t unlocks = 0;
  while (monitor.wait_line("method call", std::chrono::seconds(5))) ++unlocks;
  EXPECT_GE(unlocks, 4u) << "each refused operation asks for the unlock first";
}

TEST_F(LockedKeyring, AnUnlockedCollectionWorksAsUsual) {
  ASSERT_EQ(run("keyring_fill"), std::vector<std::string>{});
  EXPECT_EQ(run("keyring_probe"), (std::vector<std::string>{
                                      "read: value the session",
                                      "read absent: none",
                                      "delete: ok",
                                      "write: ok",
                                  }));
  // The refresh token is gone, and the write replaced the session's value without adding a second
  // entry.
  EXPECT_EQ(entries(), std::vector<std::string>{std::string("v2:session:") + kUuid});
}

}  // namespace
}  // namespace tavrin
