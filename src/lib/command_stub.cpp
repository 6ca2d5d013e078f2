/*
 * Replies within the call, rejecting with a JSON string so quotes in names are escaped.
 */
#include "lib/command_stub.h"

#include <nlohmann/json.hpp>

namespace tavrin {

void UnknownCommands::invoke(CommandRequest request, ReplyFn reply) {
  reply(CommandReply::reject(nlohmann::json("Command " + request.name + " not found").dump()));
}

}  // namespace tavrin
