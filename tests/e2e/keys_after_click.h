#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace quorvel::test {

// Counts, in the X server's own order, the key presses that came after the last click of the
// pointer's first button and before the next press of `hotkey` (which the user taps to end a
// hands-free dictation). Read from XInput2 raw events on the root window, which carry every
// device's input, XTest's included, in the order the server took it.
class KeysAfterClick {
 public:
  KeysAfterClick(const std::string& display, std::uint8_t hotkey);
  ~KeysAfterClick();
  KeysAfterClick(const KeysAfterClick&) = delete;
  KeysAfterClick& operator=(const KeysAfterClick&) = delete;

  // Reads every event the server sent until now; -1 when no click came.
  int count();
  // Presses of keys other than modifiers, `hotkey` and the app's key that types nothing, since
  // the start, before and after the click alike: one per character typed.
  int characters();

 private:
  void read();

  xcb_connection_t* connection_ = nullptr;
  std::uint8_t xiOpcode_ = 0;
  std::uint8_t hotkey_ = 0;
  std::uint8_t neutral_ = 0;  // the keycode without keysyms the app taps with the hotkey
  bool clicked_ = false;
  bool counting_ = false;
  int after_ = 0;
  int characters_ = 0;
  std::vector<std::uint8_t> modifiers_;
};

}  // namespace quorvel::test
