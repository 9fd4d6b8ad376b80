#include <iostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "preview/preview.h"

int main(int argc, char** argv) {
  // A signal that ends the run removes the unfinished PNG file; a full disk or a file-size
  // limit is a write failure with its message.
  veldrin::prepareProcess();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const veldrin::ExitStatus status = veldrin::runPreview(arguments, std::cout, std::cerr);
  std::cout.flush();
  return static_cast<int>(status);
}
