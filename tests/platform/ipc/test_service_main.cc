// The test protocol as a service program, started by the launcher from a test bundle:
// <bundle>.xpc/Contents/MacOS/<this>, with the service name in <bundle>.xpc/Contents/Info.json.
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/ipc/listener.h"
#include "test_service.h"

int main() {
  namespace fs = std::filesystem;
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  std::ifstream in(exe.parent_path().parent_path() / "Info.json");
  const auto info = nlohmann::json::parse(in, nullptr, false);
  if (!info.is_object() || !info.contains("CFBundleIdentifier")) return 2;
  auto listener = quorvel::ipc::Listener::forService(info["CFBundleIdentifier"].get<std::string>());
  if (!listener.isOk()) {
    std::fprintf(stderr, "test service: %s\n", listener.status().toString().c_str());
    return 1;
  }
  auto service = std::make_shared<quorvel::ipc::test::TestService>();
  (*listener)->setAcceptHandler([service](quorvel::ipc::Connection& connection) {
    connection.setExportedInterface(quorvel::ipc::test::makeTestInterface());
    connection.setExportedObject(service);
    return true;
  });
  (*listener)->resume();
  // Runs until the launching process ends (its death signal) or the test kills it.
  for (;;) pause();
}
