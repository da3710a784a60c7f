#pragma once

#include <functional>

#include "platform/base/status.h"

namespace quorvel::ipc {

// Decides whether the process at the other end of a connected socket may talk to us: the
// service's admission of a client, or a client's check of the service. Gets the socket (not
// owned; read SO_PEERCRED and such from it, never read or write data) before any message is
// sent or delivered. A service's admissions run on its listener's admission threads, several at
// once; a client's checks run on the launcher thread, one after the other, once per socket it
// connects (its retries included). A non-ok Status refuses the peer: the socket is closed, the
// connection invalidated, and the refusal logged once with the Status's message (a service's
// refusals at most one line an interval, see RefusalLog). A service asks no check of a peer that
// has already shut its end: it closes that connection unchecked. On a client,
// unavailable says the service ended before it could be checked: once the socket shows that end,
// the connection connects again, as when a service ends it before the handshake.
using PeerCheck = std::function<Status(int peerSocketFd)>;

}  // namespace quorvel::ipc
