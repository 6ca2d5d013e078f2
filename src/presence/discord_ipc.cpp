/*
 * Finds the local Discord socket and converts between messages and their bytes, without opening a
 * connection itself. A caller takes a path from find_ipc_socket, connects, writes encode_header's
 * bytes and then a payload built here, and reads the answer back with read_frame. The functions
 * share no state, so order matters only on the wire, where the header has to precede its payload.
 */
#include "presence/discord_ipc.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "support/json_reader.h"
#include "support/text.h"

namespace tavrin::discord {

namespace {

// Goes from the highest byte down, so the bytes 2C 01 00 00 give 0x012C, or 300, whatever the
// machine's own byte order. The cast to unsigned char stops bytes above 0x7F from being
// sign-extended into the result.
std::uint32_t read_le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The empty prefix comes first, so a socket directly in the base directory wins over a sandboxed
// one of the same number.
constexpr std::array<std::string_view, 7> kPrefixes = {
    "",
    "app/com.discordapp.Discord/",
    "app/dev.vencord.Vesktop/",
    ".flatpak/com.discordapp.Discord/xdg-run/",
    ".flatpak/dev.vencord.Vesktop/xdg-run/",
    "snap.discord-canary/",
    "snap.discord/",
};

}  // namespace

// Opcode 1 with length 300 gives 01 00 00 00 2C 01 00 00, the layout read_frame takes apart.
std::string encode_header(std::uint32_t opcode, std::uint32_t length) {
  std::string h(kHeaderBytes, '\0');
  for (int i = 0; i < 4; ++i) {
    h[i] = static_cast<char>((opcode >> (8 * i)) & 0xFF);
    h[4 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return h;
}

Result<Frame, IoError> read_frame(ByteSource& in) {
  char header[kHeaderBytes];
  TAVRIN_TRY(in.read_exact(header, sizeof header));
  Frame f;
  f.opcode = read_le32(header);
  const std::uint32_t length = read_le32(header + 4);
  // The length comes from the peer, so it is checked before the buffer is sized from it; exactly
  // kMaxPayload still passes.
  if (length > kMaxPayload) return fail(IoError::msg("message de Discord trop long"));
  f.payload.assign(length, '\0');
  TAVRIN_TRY(in.read_exact(f.payload.data(), length));
  return f;
}

bool is_json_payload(std::string_view payload) {
  if (!valid_utf8(payload)) return false;
  json::Reader r(payload);
  return r.skip().ok() && r.finish().ok();
}

std::optional<std::string> find_ipc_socket(const EnvLookup& env) {
  auto utf8_var = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    if (v && valid_utf8(*v)) return v;
    return std::nullopt;
  };
  // Only the presence of SNAP counts, not its value.
  const bool snap = utf8_var("SNAP").has_value();
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    auto value = utf8_var(var);
    if (!value) continue;
    std::string base = std::move(*value);
    // Inside a Snap, XDG_RUNTIME_DIR names the snap's own folder; Discord's is its parent.
    if (snap && std::string_view(var) == "XDG_RUNTIME_DIR") {
      const auto slash = base.rfind('/');
      // "/run/user/1000/snap.x" becomes "/run/user/1000". With no slash, or only a leading one,
      // the base becomes empty and is_directory then rejects it.
      base = (slash == std::string::npos || slash == 0) ? std::string() : base.substr(0, slash);
    }
    if (!is_directory(base)) continue;
    for (int n = 0; n <= 9; ++n) {
      // Prefixes vary fastest: all places are tried for discord-ipc-0 before any for
      // discord-ipc-1.
      for (std::string_view prefix : kPrefixes) {
        const auto candidate = (std::filesystem::path(base) /
                                (std::string(prefix) + "discord-ipc-" + static_cast<char>('0' + n)))
                                   .string();
        if (exists(candidate)) return candidate;
      }
    }
  }
  return std::nullopt;
}

std::string handshake_payload(const std::string& application_id) {
  nlohmann::json p = {{"client_id", application_id}, {"v", 1}};
  return json::dump_compact(p);
}

std::string set_activity_payload(const nlohmann::json& activity, long pid,
                                 const std::string& nonce) {
  nlohmann::json p;
  // A null activity stays in the object as an explicit null, which is how the activity is cleared.
  p["args"] = {{"activity", activity}, {"pid", pid}};
  p["cmd"] = "SET_ACTIVITY";
  p["nonce"] = nonce;
  return json::dump_compact(p);
}

}  // namespace tavrin::discord
