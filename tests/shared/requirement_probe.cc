// Prints the running program's client requirement and its source, one per line: the client
// requirement tests run copies of this program inside signed fixture bundles.

#include <cstdio>

#include "shared/client_requirement.h"

int main() {
  const quorvel::ClientRequirement::EngineRequirement requirement = quorvel::ClientRequirement::forRunningEngine();
  std::printf("%s\n%s\n", requirement.text.c_str(), requirement.source.c_str());
  return 0;
}
