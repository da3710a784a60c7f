/*
 * Builds the check the app runs on every socket it connects to the engine. It resolves the app
 * bundle path, finds the nested engine bundle and its executable, and parses a code-signing
 * requirement that names the engine's identifier. If any of these steps fails, the result is a
 * check that refuses every peer and gives that step's reason. Otherwise a closure calls
 * codesign::admitPeer for each connected descriptor, passing the requirement, the anchors, the
 * executable path and one digest cache that all calls of that check share.
 */
#include "shared/engine_server_check.h"

#include <memory>
#include <optional>
#include <string>

#include "platform/bundle/bundle.h"
#include "platform/codesign/file_digest_cache.h"
#include "platform/codesign/peer_admission.h"
#include "platform/codesign/requirement.h"
#include "shared/quorvel_identifiers.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRole = "engine";

// The reason is captured once, and each peer is refused with permissionDenied whatever the
// descriptor is. A setup failure therefore shows up only when a connection is attempted.
ipc::PeerCheck refuseEvery(std::string reason) {
  return [reason = std::move(reason)](int) { return Status(StatusCode::permissionDenied, reason); };
}

}  // namespace

fs::path EngineServerCheck::engineBundle(const fs::path& app) {
  return app / "Contents" / "XPCServices" / "QuorvelEngine.xpc";
}

ipc::PeerCheck EngineServerCheck::forApp(const fs::path& app, const codesign::TrustAnchors& anchors) {
  // The kernel names a running executable with every link resolved: so must the expected one.
  std::error_code error;
  const fs::path resolved = fs::canonical(app, error);
  if (error) return refuseEvery("the app bundle \"" + app.string() + "\" cannot be read: " + error.message());
  const Bundle appBundle = Bundle::at(resolved);
  const Bundle engine = Bundle::at(engineBundle(resolved));
  const std::optional<fs::path> executable = engine.executablePath();
  if (!executable) return refuseEvery("\"" + engine.path().string() + "\" names no engine executable");
  // A quote in the identifier fails the parse, and a requirement that does not parse refuses all.
  Result<codesign::Requirement> requirement =
      codesign::Requirement::parse("identifier \"" + QuorvelIdentifiers::engineBundleID(appBundle) + "\"");
  if (!requirement.isOk()) return refuseEvery(requirement.status().message());
  // There is one cache per check. Every copy of the closure holds it through the shared_ptr, so
  // the raw pointer handed to admitPeer stays valid while any copy exists.
  auto digests = std::make_shared<codesign::FileDigestCache>();
  return [requirement = std::move(requirement).value(), anchors, executable = *executable, digests](int fd) {
    return codesign::admitPeer(fd, requirement, anchors,
                               {.role = kRole, .executable = executable, .libraryDigests = digests.get(), .verdicts = nullptr,
                                .startedHere = true});
  };
}

ipc::PeerCheck EngineServerCheck::forMainBundle() {
  const Bundle* main = Bundle::main();
  // Both a missing main bundle and a bundle whose extension is not "app" lead here.
  if (main == nullptr || main->extension() != "app") {
    return refuseEvery("this program runs outside an app bundle, so no engine is its own");
  }
  return forApp(main->path());
}

}  // namespace quorvel
