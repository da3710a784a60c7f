#include "platform/x11/x11_capabilities.h"

#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

namespace quorvel {
namespace {

struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
struct ReplyFree {
  void operator()(void* reply) const { std::free(reply); }
};

}  // namespace

X11Capabilities probeX11Capabilities(const std::string& display) {
  X11Capabilities out;
  // xcb_connect returns an object even on failure; it must still be disconnected.
  std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
      xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr));
  if (xcb_connection_has_error(connection.get()) != 0) return out;
  out.reachable = true;

  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection.get(), &xcb_test_id);
  out.xtest = xtest != nullptr && xtest->present != 0;

  const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection.get(), &xcb_input_id);
  if (xinput != nullptr && xinput->present != 0) {
    std::unique_ptr<xcb_input_xi_query_version_reply_t, ReplyFree> version(xcb_input_xi_query_version_reply(
        connection.get(), xcb_input_xi_query_version(connection.get(), 2, 1), nullptr));
    out.xinput21 = version != nullptr &&
                   (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
  }
  return out;
}

}  // namespace quorvel
