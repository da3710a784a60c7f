#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace quorvel::test {

// The harness's own X client on a test's server: presses and releases keys through XTest as a
// user's keyboard would, moves the focus (there is no window manager), and reads what the
// user's session would see afterwards: the clipboard's and PRIMARY's text, the keymap, the
// focused window.
class XDriver {
 public:
  explicit XDriver(const std::string& display);
  ~XDriver();
  XDriver(const XDriver&) = delete;
  XDriver& operator=(const XDriver&) = delete;

  // With `delayMs`, the server posts the event that long after it read the request (XTest's
  // delay); either way this returns once the event is posted.
  void press(std::uint8_t keycode, int delayMs = 0);
  void release(std::uint8_t keycode);
  // Returns once the server has let `milliseconds` pass by its own clock (XTest's delay on a
  // pointer motion by nothing).
  void waitOnServer(int milliseconds);
  // Whether the server holds `keycode` down now.
  bool isDown(std::uint8_t keycode);

  void focus(std::uint32_t window);
  // Clicks the first button at (`x`, `y`) inside `window`, as a user's pointer would.
  void click(std::uint32_t window, int x, int y);
  // Puts `window` on top of its siblings (there is no window manager to do it).
  void raise(std::uint32_t window);
  // WM_CLASS of `window`: its instance and class names (empty when unset).
  std::pair<std::string, std::string> wmClass(std::uint32_t window);
  std::uint32_t focusedWindow();
  // Asks `window` to close as a window manager's close button does (WM_DELETE_WINDOW); false
  // when the server refused the message (no such window).
  bool askToClose(std::uint32_t window);
  // Whether `window` lists WM_DELETE_WINDOW in its WM_PROTOCOLS, that is takes close requests.
  bool takesCloseRequests(std::uint32_t window);
  // Whether a window manager has taken the screen (_NET_SUPPORTING_WM_CHECK).
  bool windowManaged();
  // With a window manager: the managed window of process `pid` (_NET_WM_PID), or 0.
  std::uint32_t clientOf(int pid);
  // Asks the window manager to activate `window` as a pager would (_NET_ACTIVE_WINDOW).
  void activate(std::uint32_t window);
  // The window the window manager calls active, or 0.
  std::uint32_t activeWindow();
  // The top-level window on screen titled `title` (WM_NAME), managed or not, or 0.
  std::uint32_t shownWindowTitled(const std::string& title);
  // The top-level windows on screen that bypass window management (pills, tooltips, menus).
  std::vector<std::uint32_t> popups();

  // Every keycode's keysyms, to compare before and after typing.
  std::vector<std::uint32_t> keymap();
  // The first keycode that gives `keysym` unshifted (0 when none does).
  std::uint8_t keycodeOf(std::uint32_t keysym);

  // The clipboard's text as its owner hands it out; nothing when there is no owner or it does
  // not answer within the (generous) limit.
  std::optional<std::string> clipboardText();
  // The same of the PRIMARY selection, the text a middle click or Shift+Insert pastes.
  std::optional<std::string> primaryText();

 private:
  std::uint32_t atom(const char* name);
  // The text of the selection `name` as its owner hands it out, or nothing.
  std::optional<std::string> selectionText(const char* name);
  // The 32-bit values of `window`'s property `name` of type `type`.
  std::vector<std::uint32_t> cardinals(std::uint32_t window, const char* name, std::uint32_t type);
  // Viewable children of the root, each with whether it bypasses window management.
  std::vector<std::pair<std::uint32_t, bool>> shownTopLevels();

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t window_ = 0;  // ours, to receive the clipboard's answer
  std::uint8_t minKeycode_ = 0;
  std::uint8_t maxKeycode_ = 0;
};

// A client that holds the keyboard grab the way a password prompt or a screen locker does,
// until it goes.
class KeyboardGrabHolder {
 public:
  explicit KeyboardGrabHolder(const std::string& display);
  ~KeyboardGrabHolder();
  KeyboardGrabHolder(const KeyboardGrabHolder&) = delete;
  KeyboardGrabHolder& operator=(const KeyboardGrabHolder&) = delete;

 private:
  xcb_connection_t* connection_ = nullptr;
};

}  // namespace quorvel::test
