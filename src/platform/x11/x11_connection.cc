#include "platform/x11/x11_connection.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdlib>

#include "platform/x11/x11_log.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

Result<std::unique_ptr<X11Connection>> X11Connection::open(const std::string& display) {
  std::unique_ptr<X11Connection> connection(new X11Connection(display));
  QUORVEL_RETURN_IF_ERROR(connection->restore());
  return connection;
}

std::unique_ptr<X11Connection> X11Connection::forDisplay(std::string display) {
  return std::unique_ptr<X11Connection>(new X11Connection(std::move(display)));
}

X11Connection::X11Connection(std::string display) : display_(std::move(display)) {}

X11Connection::~X11Connection() {
  notifier_.reset();
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

Status X11Connection::restore() {
  if (!broken()) return Status::ok();
  if (notifier_) {
    // It may be the one whose signal runs now; its socket closes below.
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
  }
  if (connection_ != nullptr) xcb_disconnect(connection_);
  connection_ = nullptr;
  root_ = XCB_NONE;
  atoms_.clear();
  masks_.clear();
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screenNumber);
  if (int err = xcb_connection_has_error(c); err != 0) {
    xcb_disconnect(c);
    return Status(StatusCode::unavailable,
                  "cannot connect to the X display " + (display_.empty() ? std::string("$DISPLAY") : display_) +
                      " (xcb error " + std::to_string(err) + ")");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) {
    xcb_disconnect(c);
    return Status(StatusCode::unavailable, "the X display has no screen " + std::to_string(screenNumber));
  }
  connection_ = c;
  root_ = it.data->root;
  ++generation_;
  watchSocket();
  return Status::ok();
}

bool X11Connection::broken() const { return connection_ == nullptr || xcb_connection_has_error(connection_) != 0; }

void X11Connection::dispatchEvents() {
  if (connection_ == nullptr) return;
  while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
    for (const auto& [id, handler] : handlers_) handler(*event);
  }
}

void X11Connection::startEventPump() {
  if (pump_) return;
  pump_ = std::make_unique<QObject>();
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, pump_.get(), [this] { pumpEvents(); });
  }
  watchSocket();
}

void X11Connection::watchSocket() {
  if (!pump_ || connection_ == nullptr) return;
  notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, pump_.get(), [this] { pumpEvents(); });
}

void X11Connection::pumpEvents() {
  dispatchEvents();
  // A broken stream's socket reads as ready for ever.
  if (broken() && notifier_ && notifier_->isEnabled()) {
    x11Logger().error("X events no longer read: the connection to the X server broke");
    notifier_->setEnabled(false);
    if (onLost_) onLost_();
  }
}

int X11Connection::addEventHandler(EventHandler handler) {
  const int id = nextHandler_++;
  handlers_.emplace(id, std::move(handler));
  return id;
}

void X11Connection::removeEventHandler(int id) { handlers_.erase(id); }

void X11Connection::selectEvents(xcb_window_t window, std::uint32_t mask) {
  masks_[window].push_back(mask);
  applyMask(window);
}

void X11Connection::deselectEvents(xcb_window_t window, std::uint32_t mask) {
  auto it = masks_.find(window);
  if (it == masks_.end()) return;
  auto& masks = it->second;
  if (auto one = std::find(masks.begin(), masks.end(), mask); one != masks.end()) masks.erase(one);
  applyMask(window);
  if (masks.empty()) masks_.erase(it);
}

void X11Connection::applyMask(xcb_window_t window) {
  if (connection_ == nullptr) return;
  std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
  if (auto it = masks_.find(window); it != masks_.end()) {
    for (std::uint32_t m : it->second) mask |= m;
  }
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
}

Status X11Connection::lostStatus() { return Status(StatusCode::unavailable, "the X server went away"); }

Status X11Connection::sync() {
  if (connection_ == nullptr) return lostStatus();
  auto reply = xcbReply(connection_, xcb_get_input_focus_reply, xcb_get_input_focus(connection_));
  if (!reply) return lostStatus();
  return Status::ok();
}

xcb_atom_t X11Connection::atom(std::string_view name) {
  if (connection_ == nullptr) return XCB_ATOM_NONE;
  std::string key(name);
  if (auto it = atoms_.find(key); it != atoms_.end()) return it->second;
  auto reply = xcbReply(connection_, xcb_intern_atom_reply,
                        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.data()));
  if (!reply) return XCB_ATOM_NONE;
  atoms_.emplace(key, reply->atom);
  return reply->atom;
}

std::uint8_t X11Connection::extensionOpcode(xcb_extension_t* extension) {
  if (connection_ == nullptr) return 0;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(connection_, extension);
  return ext && ext->present ? ext->major_opcode : 0;
}

}  // namespace quorvel
