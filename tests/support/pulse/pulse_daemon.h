#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/desktop/child_process.h"
#include "support/temp_dir.h"

namespace quorvel::test {

// A private PulseAudio daemon for one test: anonymous clients on its own socket, a 48 kHz
// null sink "feed" whose monitor feeds two mono remap sources, "vmic" (VirtualMic, a USB
// microphone, the default source) and "imic" (InternalMic, form factor internal). Audio played
// into "feed" is what those microphones hear; between files they hear silence, as a null sink
// with nothing playing would give them no audio at all. HOME and XDG_RUNTIME_DIR are a temporary folder;
// nothing touches the user's session. The daemon, every player and the folder go with the
// object. Throws std::runtime_error when the daemon does not come up (its log in the text).
class PulseDaemon {
 public:
  PulseDaemon();
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // For pa_context_connect, or PULSE_SERVER: "unix:<socket>".
  const std::string& server() const { return server_; }
  pid_t pid() const { return daemon_ ? daemon_->pid() : -1; }

  // The daemon's process is killed at once (SIGKILL), as a crashing server would go.
  void kill();
  // Kills it and starts a fresh one on the same address, as a restarted server comes back.
  void restart();

  // Runs pactl against this daemon; throws when it fails. Returns its standard output.
  std::string pactl(const std::vector<std::string>& args) const;
  // The module index pactl reports.
  int loadModule(const std::string& name, const std::string& arguments) const;
  void unloadModule(int index) const;
  // The index of the module that made source `source` (for unplugging it).
  int moduleOfSource(const std::string& source) const;

  // Plays a file into "feed" in real time: raw mono float32 at 48 kHz through pacat, or any
  // file paplay reads. The player stops when this object goes, or at `waitForPlayers`. A player
  // joining the running sink may lose its first tens of milliseconds: lead with silence.
  void playRawFloat(const std::filesystem::path& file);
  void playFile(const std::filesystem::path& file);
  // Waits until every player has finished.
  void waitForPlayers();

  // Writes `samples` as raw float32 into a file in the daemon's folder and returns its path.
  std::filesystem::path writeRawFloat(const std::string& name, const std::vector<float>& samples) const;

 private:
  // Starts the daemon and its silence; returns once it listens.
  void start();
  std::vector<std::string> environment() const;
  std::string logTail() const;
  std::unique_ptr<ChildProcess> tool(std::vector<std::string> argv) const;

  TempDir dir_;
  std::string server_;
  std::unique_ptr<ChildProcess> daemon_;
  std::unique_ptr<ChildProcess> silence_;
  std::vector<std::unique_ptr<ChildProcess>> players_;  // go before the daemon
};

}  // namespace quorvel::test
