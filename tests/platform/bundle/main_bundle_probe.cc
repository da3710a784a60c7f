// Prints what Bundle::main() finds for this program: "<path> <extension> <identifier>", or
// "none". Copied into bundles by the bundle tests.
#include <cstdio>

#include "platform/bundle/bundle.h"

int main() {
  const quorvel::Bundle* bundle = quorvel::Bundle::main();
  if (bundle == nullptr) {
    std::printf("none\n");
    return 0;
  }
  std::printf("%s %s %s\n", bundle->path().c_str(), bundle->extension().c_str(),
              bundle->identifier().value_or("-").c_str());
  return 0;
}
