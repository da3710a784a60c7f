#pragma once

#include <filesystem>

#include "platform/codesign/trust_anchors.h"
#include "platform/ipc/peer_check.h"

namespace quorvel {

// The app's check of whatever answers on the engine's socket, before a byte is read or written:
// a process of our user that runs the main executable of the engine nested in the app's own
// bundle (Contents/XPCServices/QuorvelEngine.xpc), whose bundle carries a signature that
// verifies, names the engine's identifier and matches the running executable (read through
// /proc/<pid>/exe) and the bundle's libraries. Anything else is refused, the refusal naming the
// engine that was expected and what was found.
struct EngineServerCheck {
  EngineServerCheck() = delete;

  // The folder of the engine bundle in the app bundle `app`.
  static std::filesystem::path engineBundle(const std::filesystem::path& app);

  // The check for the app bundle at `app`. The libraries are hashed on the first connection and
  // again only when one of them changes; the running executable on every connection.
  static ipc::PeerCheck forApp(const std::filesystem::path& app,
                               const codesign::TrustAnchors& anchors = codesign::TrustAnchors::builtIn());
  // forApp of the bundle this process runs in; outside an app bundle, a check that refuses
  // every peer.
  static ipc::PeerCheck forMainBundle();
};

}  // namespace quorvel
