/*
 * Runs a private dbus-daemon for the test and learns its address. The constructor writes a session
 * configuration into the temporary folder_. That configuration listens in the folder and allows
 * every send, own and eavesdrop. It then starts the daemon with a pipe descriptor kept open for
 * --print-address and reads the address line back. Without an address the constructor throws.
 */
#include "support/desktop/dbus_session.h"

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/write_file.h"

namespace quorvel::test {
namespace {

// The session bus's policy and limits without session.conf's standard service folders and its
// includes of the machine's own configuration.
std::string configuration(const std::filesystem::path& socketDir, const std::filesystem::path& serviceDir) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <keep_umask/>\n"
         "  <listen>unix:dir=" + socketDir.string() + "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <servicedir>" + serviceDir.string() + "</servicedir>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "  <limit name=\"service_start_timeout\">120000</limit>\n"
         "  <limit name=\"auth_timeout\">240000</limit>\n"
         "</busconfig>\n";
}

}  // namespace

DbusSession::DbusSession() {
  // The service folder named in the configuration is created before the daemon reads it.
  std::filesystem::create_directory(serviceDir());
  const auto config = folder_ / "session.conf";
  writeFile(config, configuration(folder_.path(), serviceDir()));
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                               "--print-address=" + std::to_string(fds[1])},
      std::vector<std::string>{}, fds[1]);
  // The parent closes its write end, so if the daemon exits the read below sees end of file
  // instead of waiting.
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  // Reads one character at a time up to the newline. Each wait is bounded by 60 s, and a timeout,
  // read error, end of file or newline ends the address.
  while (poll(&p, 1, 60'000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    address_ += c;
  }
  close(fds[0]);
  if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
}

DbusSession::~DbusSession() = default;

}  // namespace quorvel::test
