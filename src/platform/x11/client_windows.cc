#include "platform/x11/client_windows.h"

#include <cstdlib>

#include <QMetaObject>
#include <QSocketNotifier>
#include <xcb/xcb.h>

namespace quorvel {
namespace {

struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
struct ReplyFree {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyFree>;

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

struct ClientWindows::Impl {
  std::unique_ptr<xcb_connection_t, ConnectionCloser> connection;
  xcb_window_t root = XCB_WINDOW_NONE;
  xcb_atom_t clientList = XCB_ATOM_NONE;
  xcb_atom_t utf8String = XCB_ATOM_NONE;
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void()> onChange;

  // Reads the events waiting on the socket (or, with `queuedOnly`, those a reply already
  // brought in); true when the client list was among them.
  bool takeEvents(bool queuedOnly) {
    bool changed = false;
    xcb_connection_t* c = connection.get();
    while (xcb_generic_event_t* event = queuedOnly ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (property->window == root && property->atom == clientList) changed = true;
      }
      std::free(event);
    }
    return changed;
  }

  void notify() {
    if (!onChange) return;
    auto handler = onChange;  // may replace itself
    handler();
  }

  // Events read along with a reply never make the socket readable again: report them on the
  // next turn of the loop.
  void afterRequest() {
    if (takeEvents(true)) {
      QMetaObject::invokeMethod(notifier.get(), [this] { notify(); }, Qt::QueuedConnection);
    }
  }
};

std::unique_ptr<ClientWindows> ClientWindows::connect(const std::string& display) {
  auto impl = std::make_unique<Impl>();
  int screenNumber = 0;
  impl->connection.reset(xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber));
  xcb_connection_t* c = impl->connection.get();
  if (xcb_connection_has_error(c) != 0) return nullptr;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return nullptr;
  impl->root = screens.data->root;
  impl->clientList = intern(c, "_NET_CLIENT_LIST");
  impl->utf8String = intern(c, "UTF8_STRING");
  // Other clients may select the same events on the root; each gets its own copy.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(c, impl->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  return std::unique_ptr<ClientWindows>(new ClientWindows(std::move(impl)));
}

ClientWindows::ClientWindows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(impl_->connection.get()),
                                                      QSocketNotifier::Read);
  Impl* state = impl_.get();
  QObject::connect(state->notifier.get(), &QSocketNotifier::activated, state->notifier.get(), [state] {
    if (state->takeEvents(false)) state->notify();
  });
}

ClientWindows::~ClientWindows() = default;

std::vector<ClientWindows::Window> ClientWindows::list() const {
  xcb_connection_t* c = impl_->connection.get();
  std::vector<Window> out;
  if (impl_->clientList == XCB_ATOM_NONE) return out;
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, impl_->root, impl_->clientList, XCB_ATOM_WINDOW, 0, 1 << 16), nullptr));
  impl_->afterRequest();
  if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    out.assign(windows, windows + count);
  }
  return out;
}

std::optional<std::string> ClientWindows::textProperty(Window window, std::string_view name) const {
  xcb_connection_t* c = impl_->connection.get();
  const xcb_atom_t atom = intern(c, name);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
  impl_->afterRequest();
  if (!reply || reply->format != 8 || (reply->type != impl_->utf8String && reply->type != XCB_ATOM_STRING)) {
    return std::nullopt;
  }
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

std::optional<std::uint32_t> ClientWindows::cardinalProperty(Window window, std::string_view name) const {
  xcb_connection_t* c = impl_->connection.get();
  const xcb_atom_t atom = intern(c, name);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
  impl_->afterRequest();
  if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

void ClientWindows::setOnListChange(std::function<void()> handler) { impl_->onChange = std::move(handler); }

}  // namespace quorvel
