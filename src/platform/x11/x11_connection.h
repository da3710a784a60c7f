#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/result.h"

class QObject;
class QSocketNotifier;

namespace quorvel {

// One xcb connection of our own to an X display, with its default root window, shared by every
// part that talks to the server (hotkey, typing, clipboard, focus, grab probe, client list).
// Events read on it go to every handler; event masks on a window are the union of what each
// part selected. A connection made with `forDisplay` connects at the first `restore` and again
// after the server went away. Used by one thread at a time. Only the desktop room includes this
// header outside this layer.
class X11Connection {
 public:
  using EventHandler = std::function<void(const xcb_generic_event_t& event)>;

  // `display` empty means $DISPLAY. Unavailable (with the reason) when no server answers.
  static Result<std::unique_ptr<X11Connection>> open(const std::string& display = {});
  // Not connected until the first `restore`.
  static std::unique_ptr<X11Connection> forDisplay(std::string display = {});
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // Ok while the stream works; otherwise connects afresh (a new `generation`).
  Status restore();
  // Moves on with each new stream: state kept on the server (selections, lent keys) is gone.
  std::uint64_t generation() const { return generation_; }
  // Null until connected.
  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  // True while not connected, or once the server has gone away or the stream broke; every
  // later request fails.
  bool broken() const;
  // The error to return when `broken()`: "the X server went away".
  static Status lostStatus();
  // A round trip: everything sent before has been processed by the server.
  Status sync();
  // Reads every event that arrived and hands each to every handler; none keeps it.
  void dispatchEvents();
  // From now on the event loop of the calling thread (the GUI thread, once the
  // QCoreApplication is made) dispatches: as soon as the socket has events, and before the loop
  // sleeps (events a reply brought in along with it never make the socket readable again); on
  // each new stream too, and no longer on one that broke. The connection's owner starts it
  // once, so every handler hears its events without asking.
  void startEventPump();
  // Called once for each stream the pump finds broken (the server went away, or dropped this
  // client), after which it reads that stream no more. The handler may `restore`.
  void setOnLost(std::function<void()> handler) { onLost_ = std::move(handler); }
  // Handlers must not add or remove handlers while they run.
  int addEventHandler(EventHandler handler);
  void removeEventHandler(int id);
  // Adds `mask` to the events this connection selects on `window`, or takes one such addition
  // back; the other parts' selections there stay.
  void selectEvents(xcb_window_t window, std::uint32_t mask);
  void deselectEvents(xcb_window_t window, std::uint32_t mask);
  // Interned atom (cached); XCB_ATOM_NONE when the server cannot answer.
  xcb_atom_t atom(std::string_view name);
  // The extension's major opcode, or 0 when the server lacks it.
  std::uint8_t extensionOpcode(xcb_extension_t* extension);

 private:
  explicit X11Connection(std::string display);
  void applyMask(xcb_window_t window);
  // Watches the current stream's socket (none while not connected).
  void watchSocket();
  void pumpEvents();

  std::string display_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  std::uint64_t generation_ = 0;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
  std::map<int, EventHandler> handlers_;
  int nextHandler_ = 1;
  std::map<xcb_window_t, std::vector<std::uint32_t>> masks_;  // each part's selection per window
  std::unique_ptr<QObject> pump_;  // scopes the event loop's subscriptions; null: not pumped
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onLost_;
};

}  // namespace quorvel
