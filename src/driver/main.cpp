#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  veldrin::prepareProcess();
  const veldrin::Environment environment = veldrin::processEnvironment();
  veldrin::StdoutSink sink;
  veldrin::Console console(sink, veldrin::chooseConsoleEncoding(sink.isTerminal(), environment));
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string explanation;
  const veldrin::ExitStatus status =
      veldrin::runConverter(arguments, environment, console, &explanation);
  console.flush();
  // A user at a terminal also learns in English what went wrong and what to do; scripts
  // that redirect standard error see exactly what they always saw.
  if (!explanation.empty() && veldrin::isTerminal(veldrin::StandardStream::kError)) {
    veldrin::writeStandardError("veldrin: " + explanation + "\n");
  }
  return static_cast<int>(status);
}
