#include <iostream>
#include <string>
#include <vector>

#include "preview/preview.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const veldrin::PreviewStatus status = veldrin::runPreview(arguments, std::cout, std::cerr);
  std::cout.flush();
  return static_cast<int>(status);
}
