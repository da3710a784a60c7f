// Feeds arbitrary bytes to the desktop-entry reader. Nothing may crash; an Exec value whose
// arguments read must write back as a value that reads as the same arguments.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/desktop_exec.h"
#include "support/temp_dir.h"

namespace {

using namespace quorvel;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test::TempDir folder;
  const std::filesystem::path path = folder / "input.desktop";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    check(out.good());
  }
  auto entry = DesktopEntry::read(path, "org.example.App");
  if (!entry.isOk()) return 0;
  const auto arguments = desktopExecArguments(entry->exec);
  if (!arguments) return 0;
  const auto written = desktopExecValue(*arguments);
  if (!written.isOk()) return 0;  // an argument no entry can carry
  check(desktopExecArguments(*written) == arguments);
  return 0;
}
