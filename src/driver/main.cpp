#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/console.h"
#include "platform/environment.h"

extern char** environ;

int main(int argc, char** argv) {
  veldrin::StdoutSink sink;
  veldrin::Console console(sink, veldrin::chooseConsoleEncoding(sink.isTerminal(), environ));
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const veldrin::ExitStatus status =
      veldrin::runConverter(arguments, veldrin::processEnvironment(), console);
  console.flush();
  return static_cast<int>(status);
}
