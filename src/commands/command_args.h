// Decoding of a command's named arguments, with the rejection texts the page expects.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "support/json_reader.h"
#include "support/result.h"

namespace tavrin {

// A rejection ready to send: a JSON string.
struct Rejection {
  std::string json;
  static Rejection text(const std::string& message);
};

template <class T>
using ArgResult = Result<T, Rejection>;

class CommandArgs {
 public:
  CommandArgs(std::string command, const CommandRequest& request);

  ArgResult<std::string> text(const char* key) const;
  ArgResult<std::optional<std::string>> optional_text(const char* key) const;
  ArgResult<bool> boolean(const char* key) const;
  ArgResult<std::uint64_t> u64(const char* key) const;
  ArgResult<std::uint32_t> u32(const char* key) const;
  ArgResult<std::vector<std::uint8_t>> bytes(const char* key) const;
  // Any record: `read` decodes the member's JSON with the strict reader.
  template <class T, class F>
  ArgResult<T> record(const char* key, F&& read) const {
    auto raw = member(key);
    if (!raw) return fail(std::move(raw).error());
    auto res = json::read_document<T>(*raw, read);
    if (!res) return fail(invalid(key, res.error().message));
    return std::move(*res);
  }

  // "invalid args `{key}` for command `{command}`: {detail}"
  Rejection invalid(const char* key, const std::string& detail) const;

 private:
  // The member's JSON text, or the missing-key / bytes-payload rejection.
  ArgResult<std::string> member(const char* key) const;
  template <class T, class F>
  ArgResult<T> scalar(const char* key, F&& read) const;

  std::string command_;
  bool bytes_payload_ = false;
  std::map<std::string, std::string, std::less<>> members_;  // each member's text as sent
};

// Shortcut for command bodies: takes the value of an ArgResult or returns its rejection.
#define TAVRIN_ARG(var, expr)                                            \
  auto var##_res_ = (expr);                                              \
  if (!var##_res_) return CommandReply::reject(var##_res_.error().json); \
  auto var = std::move(*var##_res_)

}  // namespace tavrin
