#pragma once

#include <QObject>
#include <cstdint>

namespace quorvel {

// The app's only source of hotkey events: every change of the modifier keys, with the key and
// its own time (uptime seconds), whichever window has the focus. GUI thread only.
class HotkeyMonitor : public QObject {
  Q_OBJECT

 public:
  ~HotkeyMonitor() override;
  // Starts listening; a second call installs nothing more. Its listeners connect first, or the
  // presses before them are lost.
  virtual void start() = 0;
  // Emits, in order, every event already received whose time is earlier than `time`, before
  // something is decided at that time; later events keep their turn.
  virtual void deliverEarlierThan(double time) = 0;
  // The hotkey's key (`keyCode`, the logic's code, as events carry it): its press and release
  // must not reach the app in front as a lone tap of that modifier.
  virtual void guardLoneTap(std::uint16_t keyCode) = 0;

 Q_SIGNALS:
  void flagsChanged(std::uint64_t flags, std::uint16_t keyCode, double time);
};

}  // namespace quorvel
