#include <iostream>
#include <string>
#include <vector>

#include "import/picture_loading.h"
#include "import/quantizing.h"
#include "import/run_import.h"
#include "platform/environment.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  // As veldrin: closed standard descriptors filled, and a signal that ends the run removes
  // the unfinished output.
  veldrin::prepareProcess();
  std::string error;
  if (!veldrin::import::startPictureLoading(argv[0], error)) {
    std::cerr << "veldrin-import: cannot start libvips: " << error << '\n';
    return static_cast<int>(veldrin::ExitStatus::kRefused);
  }
  veldrin::import::startQuantizing();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const veldrin::ExitStatus status =
      veldrin::import::runImport(arguments, veldrin::processEnvironment(), std::cout, std::cerr);
  std::cout.flush();
  veldrin::import::stopPictureLoading();
  return static_cast<int>(status);
}
