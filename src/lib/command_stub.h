// Stands in for the command table until it is wired: every name is unknown.
#pragma once

#include "lib/app.h"

namespace tavrin {

class UnknownCommands : public CommandHandler {
 public:
  void invoke(CommandRequest request, ReplyFn reply) override;
};

}  // namespace tavrin
