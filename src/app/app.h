// What the command layer needs from the shell, and the managed states it owns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin {

// One call from the page. `args_json` is the JSON object of arguments as sent; a call that
// carries a raw byte body instead has `has_body` set and its request headers in `headers`.
struct CommandRequest {
  std::string name;
  std::string args_json = "{}";
  bool has_body = false;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-case
};

// The answer: `ok` with a JSON reply, or a rejection whose `json` is a JSON string.
struct CommandReply {
  bool ok = false;
  std::string json;
  static CommandReply success(std::string json) { return {true, std::move(json)}; }
  static CommandReply reject(std::string json_string) { return {false, std::move(json_string)}; }
};

// Called once per request, from any thread; the shell marshals it to the page.
using ReplyFn = std::function<void(CommandReply)>;

// The command layer as the shell sees it: sync commands reply before invoke returns (on the
// calling main thread); async ones reply later from a worker thread.
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  virtual void invoke(CommandRequest request, ReplyFn reply) = 0;
};

// Services of the shell, passed down so that the core never reaches up.
// Every method may be called from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Pushes a named event with a JSON payload to the page.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void show_and_focus() = 0;  // unminimise, show, focus
  virtual void hide() = 0;
  virtual void minimize() = 0;
  virtual void exit(int status) = 0;  // ends the event loop; the process exits with status
  // Starts the program again and exits. Returns only when the new program could not be
  // started, with the reason: this one then keeps running.
  virtual std::optional<std::string> restart() = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands a URL or folder to the desktop's default handler, detached. Error text on failure.
  virtual std::optional<std::string> open(const std::string& target) = 0;
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Writes or removes the login-autostart entry; error text on failure.
  virtual std::optional<std::string> enable() = 0;
  virtual std::optional<std::string> disable() = 0;
  virtual bool is_enabled() = 0;
};

}  // namespace tavrin
