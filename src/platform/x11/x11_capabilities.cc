#include "platform/x11/x11_capabilities.h"

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

X11Capabilities probeX11Capabilities(X11Connection& connection) {
  X11Capabilities out;
  if (!connection.restore().isOk()) return out;
  out.reachable = true;
  out.xtest = connection.extensionOpcode(&xcb_test_id) != 0;
  if (connection.extensionOpcode(&xcb_input_id) != 0) {
    xcb_connection_t* c = connection.get();
    // The version the hotkey monitor asks for: a server refuses a client a lower one than it
    // asked for before on the same connection.
    auto version = xcbReply(c, xcb_input_xi_query_version_reply, xcb_input_xi_query_version(c, 2, 2));
    out.xinput21 = version != nullptr &&
                   (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
  }
  return out;
}

}  // namespace quorvel
