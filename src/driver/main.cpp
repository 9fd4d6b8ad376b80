#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  veldrin::prepareProcess();
  const veldrin::Environment environment = veldrin::processEnvironment();
  veldrin::StdoutSink sink;
  veldrin::Console console(sink, veldrin::chooseConsoleEncoding(sink.isTerminal(), environment));
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const veldrin::ExitStatus status = veldrin::runConverter(arguments, environment, console);
  console.flush();
  return static_cast<int>(status);
}
