#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/desktop/dbus_session.h"
#include "support/desktop/xvfb_session.h"
#include "support/temp_dir.h"
#include "support/write_file.h"

namespace quorvel::test {
namespace {

TEST(DesktopFixtures, PrivateDisplayAndBusAnswerAndEndWithTheirObjects) {
  std::string display;
  std::string bus;
  {
    // A number of this process's own, far above those the other tests' servers take: once the
    // server has gone, no other test's server can answer on it.
    XvfbSession x("1440x900x24", 5000 + getpid() % 20000);
    DbusSession dbus;
    display = x.display();
    bus = dbus.address();
    EXPECT_EQ(std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(std::system(("dbus-send --bus='" + bus + "' --dest=org.freedesktop.DBus --print-reply "
                           "/org/freedesktop/DBus org.freedesktop.DBus.ListNames >/dev/null 2>&1").c_str()), 0);
  }
  EXPECT_NE(std::system(("xdpyinfo -display " + display + " >/dev/null 2>&1").c_str()), 0);
}

// What the bus answers when asked to start `name`: its error's name, or the reply.
std::string startService(const DbusSession& bus, const std::string& name) {
  const std::string command = "dbus-send --bus='" + bus.address() + "' --dest=org.freedesktop.DBus --print-reply "
                              "/org/freedesktop/DBus org.freedesktop.DBus.StartServiceByName string:" + name +
                              " uint32:0 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  return out;
}

// A service whose program is missing: asked to start it, the bus can only say it tried.
std::string service(const std::string& name) {
  return "[D-BUS Service]\nName=" + name + "\nExec=/nonexistent/" + name + "\n";
}

TEST(DesktopFixtures, ThePrivateBusStartsOnlyTheServicesOfItsOwnFolder) {
  // A service the machine has installed, where the standard session folders would find it.
  TempDir machine;
  writeFile(machine / "dbus-1/services/local.test.Installed.service", service("local.test.Installed"));
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  const std::string savedDataDirs = dataDirs != nullptr ? dataDirs : "";
  setenv("XDG_DATA_DIRS", machine.path().c_str(), 1);
  DbusSession bus;
  if (dataDirs != nullptr) setenv("XDG_DATA_DIRS", savedDataDirs.c_str(), 1); else unsetenv("XDG_DATA_DIRS");
  writeFile(bus.serviceDir() / "local.test.Own.service", service("local.test.Own"));

  const struct {
    std::string name;
    std::string answer;
  } cases[] = {
      {"local.test.Own", "org.freedesktop.DBus.Error.Spawn.ExecFailed"},
      {"local.test.Installed", "org.freedesktop.DBus.Error.ServiceUnknown"},
      {"org.freedesktop.Notifications", "org.freedesktop.DBus.Error.ServiceUnknown"},
  };
  for (const auto& c : cases) {
    const std::string answer = startService(bus, c.name);
    EXPECT_NE(answer.find(c.answer), std::string::npos) << c.name << ": " << answer;
  }
}

}  // namespace
}  // namespace quorvel::test
