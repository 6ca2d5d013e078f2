/*
 * Splits the argument object once into raw JSON texts, then decodes a member only when a command
 * asks for it by key and type. The constructor reports no error: malformed arguments leave an
 * empty map and show up later as a missing key. The typed readers go through member for the text
 * and scalar for the decoding, and failures in both are worded by invalid.
 */
#include "commands/command_args.h"

namespace tavrin {

// Dumping through the JSON library adds the quotes and escapes, so a message containing quotes or
// line breaks is still one valid JSON string.
Rejection Rejection::text(const std::string& message) {
  return Rejection{json::dump_compact(nlohmann::json(message))};
}

namespace {

// The members of the argument object, each as the text sent (the later one of a repeated
// key), so that a record's strict reader still sees a key given twice inside it.
json::Status read_members(json::Reader& r, std::map<std::string, std::string, std::less<>>& out) {
  TAVRIN_TRY(r.begin_object());
  for (;;) {
    auto key = r.next_key();
    // Two levels of result: the outer one is a read error, and an empty inner one marks the end of
    // the object.
    if (!key) return fail(std::move(key).error());
    if (!*key) break;
    auto raw = r.raw_value();
    if (!raw) return fail(std::move(raw).error());
    out[**key] = std::string(*raw);
  }
  TAVRIN_TRY(r.end_object());
  return r.finish();
}

// A text that cannot be read counts as not null, so the caller goes on to the real decoder and
// gets its error message.
bool is_null(std::string_view raw) {
  json::Reader r(raw);
  auto n = r.null();
  return n && *n;
}

}  // namespace

CommandArgs::CommandArgs(std::string command, const CommandRequest& request)
    : command_(std::move(command)), bytes_payload_(request.has_body) {
  // The arguments text is not read for a bytes payload; the flag makes member reject each key with
  // its own wording.
  if (bytes_payload_) return;
  // Arguments that are not one JSON object have no members.
  json::Reader r(request.args_json);
  // read_members may have stored some members before it failed. Clearing them keeps a command from
  // acting on half of a broken object.
  if (!read_members(r, members_)) members_.clear();
}

Rejection CommandArgs::invalid(const char* key, const std::string& detail) const {
  return Rejection::text("invalid args `" + std::string(key) + "` for command `" + command_ +
                         "`: " + detail);
}

ArgResult<std::string> CommandArgs::member(const char* key) const {
  if (bytes_payload_)
    return fail(invalid(key, "command " + command_ + " expected a value for key " + key +
                                 " but the IPC call used a bytes payload"));
  auto raw = members_.find(key);
  if (raw == members_.end())
    return fail(invalid(key, "command " + command_ + " missing required key " + key));
  return raw->second;
}

// The reader passed in decides the type, and its error message becomes the detail of the
// rejection. The body lives in this file, so only code here can instantiate it.
template <class T, class F>
ArgResult<T> CommandArgs::scalar(const char* key, F&& read) const {
  auto raw = member(key);
  if (!raw) return fail(std::move(raw).error());
  json::Reader r(*raw);
  auto v = read(r);
  if (!v) return fail(invalid(key, v.error().message));
  return std::move(*v);
}

ArgResult<std::string> CommandArgs::text(const char* key) const {
  return scalar<std::string>(key, [](json::Reader& r) { return r.string(); });
}

ArgResult<std::optional<std::string>> CommandArgs::optional_text(const char* key) const {
  // An absent key and an explicit null both give an empty optional. A bytes payload skips this
  // test so that text() produces the rejection instead of the argument passing as absent.
  if (!bytes_payload_) {
    auto raw = members_.find(key);
    if (raw == members_.end() || is_null(raw->second)) return std::optional<std::string>{};
  }
  auto s = text(key);
  if (!s) return fail(std::move(s).error());
  return std::optional<std::string>(std::move(*s));
}

ArgResult<bool> CommandArgs::boolean(const char* key) const {
  return scalar<bool>(key, [](json::Reader& r) { return r.boolean(); });
}

ArgResult<std::uint64_t> CommandArgs::u64(const char* key) const {
  return scalar<std::uint64_t>(key, [](json::Reader& r) { return r.u64(); });
}

ArgResult<std::uint32_t> CommandArgs::u32(const char* key) const {
  return scalar<std::uint32_t>(key, [](json::Reader& r) { return r.u32(); });
}

ArgResult<std::vector<std::uint8_t>> CommandArgs::bytes(const char* key) const {
  return scalar<std::vector<std::uint8_t>>(
      key, [](json::Reader& r) -> json::R<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> out;
        TAVRIN_TRY(r.begin_array());
        for (;;) {
          auto more = r.next_element();
          if (!more) return fail(std::move(more).error());
          if (!*more) break;
          // Read wider than a byte so that 256 reaches the range check below and is named in the
          // message.
          auto v = r.u64();
          if (!v) {
            // A byte's own kind in the message.
            auto msg = v.error().message;
            // Searches from the end, so the same words quoted from the input earlier in the
            // message stay as they are. The 12 is the length of "expected u64"; a message without
            // it is passed on unchanged.
            auto pos = msg.rfind("expected u64");
            if (pos != std::string::npos) msg.replace(pos, 12, "expected u8");
            return fail(json::ReadError{msg, v.error().line, v.error().column});
          }
          // 255 is the last value accepted, so the narrowing cast below loses nothing.
          if (*v > 255)
            return fail(r.invalid_value_text("integer `" + std::to_string(*v) + "`", "u8"));
          out.push_back(static_cast<std::uint8_t>(*v));
        }
        TAVRIN_TRY(r.end_array());
        return out;
      });
}

}  // namespace tavrin
