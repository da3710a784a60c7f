#pragma once

#include <functional>

#include "platform/base/status.h"

namespace quorvel::ipc {

// Decides whether the process at the other end of a connected socket may talk to us: the
// service's admission of a client, or a client's check of the service. Gets the socket (not
// owned; read SO_PEERCRED and such from it, never read or write data) and runs on the
// connection's thread before any message is sent or delivered. A non-ok Status refuses the peer:
// the socket is closed and the connection invalidated.
using PeerCheck = std::function<Status(int peerSocketFd)>;

}  // namespace quorvel::ipc
