#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/base/result.h"
#include "platform/codesign/file_digest_cache.h"
#include "platform/codesign/peer_verdict_cache.h"
#include "platform/codesign/requirement.h"
#include "platform/codesign/trust_anchors.h"

namespace quorvel::codesign {

// What one side expects of its peer beyond a signed bundle that satisfies the requirement.
struct PeerExpectation {
  // Names the peer in refusals: "client pid 12: the client's ...".
  std::string_view role = "client";
  // The one executable the peer must run, as the kernel names it (absolute, links resolved);
  // any when none.
  std::optional<std::filesystem::path> executable;
  // Keeps the digests of the bundle's libraries between checks; each check hashes them again
  // when none. Not owned.
  FileDigestCache* libraryDigests = nullptr;
  // Keeps each verdict, admission or refusal, for the process it judged, for as long as that
  // process runs the same executable file; each check judges anew when none. Not owned.
  PeerVerdictCache* verdicts = nullptr;
  // Only a child this process started and kept (PeerProcess::startedHere): one that another
  // process started, whatever it runs, may have been changed before it could be checked.
  bool startedHere = false;
  // Executable memory with no file behind it is taken for foreign code: the engine never makes
  // any, but an app's system libraries do (the GL dispatch's stubs, say).
  bool codeWithoutFileIsForeign = true;
};

// Whether the process on the other end of the connected Unix socket `peerSocketFd` may talk to
// us. Ok only when every step succeeds:
//  - the peer runs under our effective uid (SO_PEERCRED);
//  - its running executable (/proc/<pid>/exe, hashed through the opened descriptor, still at
//    the path it started from) is the main executable of a bundle whose CMS signature over
//    its CodeResources.json verifies, and matches the manifest, as do the bundle's own shared
//    libraries;
//  - its signed identifier and certificate chain satisfy `requirement`;
//  - it runs `expectation.executable`, when that is set;
//  - it is a child this process started, when `expectation.startedHere`;
//  - every file it has mapped executable (/proc/<pid>/maps: device and inode as the kernel
//    reports them; map_files/ would need CAP_CHECKPOINT_RESTORE) is one of those verified files,
//    the very inode that was hashed, or a system file: owned by root and writable neither by its
//    group nor by others, as is every folder above it; a file deleted since it was mapped is
//    neither, and, when `expectation.codeWithoutFileIsForeign`, no executable memory is without
//    a file (the vDSO aside);
//  - it did not start with LD_PRELOAD, LD_AUDIT or LD_LIBRARY_PATH set (as kept when it was,
//    see PeerProcess::environment);
//  - no process traces it (TracerPid);
//  - its start time is the same before and after, so the pid was not reused meanwhile.
// Otherwise permissionDenied, whatever stopped the check, naming the role, the pid and the reason;
// but unavailable when the peer ended meanwhile (see PeerProcess::hasEnded), which says nothing
// of who it was.
// Without verdicts, the running executable is hashed through its descriptor on every check,
// whatever the cache of library digests. A verdict that only failed to read the process (an
// error other than permissionDenied) is never kept.
//
// Limit: a process of the same user that may ptrace the peer or write its /proc/<pid>/mem can
// still run its own code inside a genuine, admitted app, and one that writes a mapped bundle
// file in place changes the code of the processes that mapped it; a filesystem whose stat()
// reports another device than its mappings do (btrfs subvolumes, overlayfs) has its bundle
// files refused. Between connect() and this check the peer can exit and its pid be reused
// (there is no SO_PEERPIDFD before Linux 6.5).
Status admitPeer(int peerSocketFd, const Requirement& requirement,
                 const TrustAnchors& anchors = TrustAnchors::builtIn(), const PeerExpectation& expectation = {});

// The server's admission hook: parses the requirement once and checks every connection
// against it, keeping the digests of libraries and the verdict on each process (see
// PeerVerdictCache). A requirement that does not parse refuses every peer. The connection logs
// each refusal, once.
class PeerAdmission {
 public:
  explicit PeerAdmission(std::string_view requirementText, const TrustAnchors& anchors = TrustAnchors::builtIn());

  Status operator()(int peerSocketFd) const;

 private:
  Result<Requirement> requirement_;
  TrustAnchors anchors_;
  std::shared_ptr<FileDigestCache> libraryDigests_;
  std::shared_ptr<PeerVerdictCache> verdicts_;
};

}  // namespace quorvel::codesign
