// The process entry: make the standard streams and SIGPIPE safe, then start.
#include "commands/startup.h"
#include "shell/run.h"

int main(int argc, char** argv) {
  tavrin::prepare_process();
  tavrin::run(argc, argv);
}
