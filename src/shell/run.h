// The launcher's start-up: never returns.
#pragma once

namespace tavrin {

[[noreturn]] void run(int argc, char** argv);

}  // namespace tavrin
