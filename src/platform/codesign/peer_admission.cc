#include "platform/codesign/peer_admission.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "platform/base/posix_error.h"
#include "platform/bundle/bundle.h"
#include "platform/codesign/bundle_signature.h"
#include "platform/codesign/peer_process.h"
#include "platform/hash/hex.h"
#include "platform/hash/sha256.h"

namespace quorvel::codesign {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kLoaderVariables = {"LD_PRELOAD=", "LD_AUDIT=", "LD_LIBRARY_PATH="};

bool isSharedLibrary(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name.ends_with(".so") || name.find(".so.") != std::string_view::npos;
}

Status refuse(std::string reason) { return {StatusCode::permissionDenied, std::move(reason)}; }

// One check of one peer: what it must be, and the words that name it in refusals.
class Check {
 public:
  Check(const PeerProcess& peer, const Requirement& requirement, const TrustAnchors& anchors,
        const PeerExpectation& expectation)
      : peer_(peer), requirement_(requirement), anchors_(anchors), expectation_(expectation) {}

  Status run() const {
    if (peer_.uid() != ::geteuid()) return refuse(the() + " runs as uid " + std::to_string(peer_.uid()));
    QUORVEL_ASSIGN_OR_RETURN(const std::uint64_t startedBefore, peer_.startTime());
    QUORVEL_ASSIGN_OR_RETURN(const UniqueFd executable, peer_.openExecutable());
    std::optional<PeerVerdictCache::Key> key;
    if (expectation_.verdicts != nullptr) {
      struct stat st {};
      if (::fstat(executable.get(), &st) != 0) return posixError("could not inspect " + theOnes() + " executable", errno);
      key = PeerVerdictCache::Key{peer_.pid(), startedBefore, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
      if (std::optional<Status> known = expectation_.verdicts->find(*key)) return *known;
    }
    Status verdict = checkBundle(executable.get());
    if (verdict.isOk()) verdict = checkEnvironment();
    QUORVEL_ASSIGN_OR_RETURN(const std::uint64_t startedAfter, peer_.startTime());
    if (startedAfter != startedBefore) return refuse(theOnes() + " process changed during the check");
    // Only what the process is decides; a failure to read it (too many open files, say) may pass.
    if (key && (verdict.isOk() || verdict.code() == StatusCode::permissionDenied)) {
      expectation_.verdicts->remember(*key, verdict);
    }
    return verdict;
  }

 private:
  std::string the() const { return "the " + std::string(expectation_.role); }
  std::string theOnes() const { return the() + "'s"; }

  Status sameFile(int fd, const fs::path& path) const {
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0) return posixError("could not inspect " + theOnes() + " executable", errno);
    if (::stat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      return refuse(theOnes() + " executable is no longer at \"" + path.string() + "\"");
    }
    return Status::ok();
  }

  Result<Sha256Digest> libraryDigest(const fs::path& file) const {
    return expectation_.libraryDigests != nullptr ? expectation_.libraryDigests->sha256(file) : sha256OfFile(file);
  }

  // The cheap refusals first, so that a flood of strangers costs little: the executable is
  // hashed only once it is the main executable of a bundle whose signature verifies.
  Status checkBundle(int executable) const {
    QUORVEL_ASSIGN_OR_RETURN(const fs::path path, peer_.executablePath());
    QUORVEL_RETURN_IF_ERROR(sameFile(executable, path));
    if (expectation_.executable && path != *expectation_.executable) {
      return refuse("expected " + the() + " \"" + expectation_.executable->string() + "\", found \"" +
                    path.string() + "\"");
    }

    // The path comes from the kernel, so it is already normal.
    const std::optional<fs::path> bundle = Bundle::folderContaining(path);
    if (!bundle) return refuse(the() + " \"" + path.string() + "\" is not in a bundle");
    Result<BundleSignature> signature = BundleSignature::read(*bundle);
    if (!signature.isOk() || !signature->cms) {
      return refuse(theOnes() + " bundle \"" + bundle->string() + "\" is not signed");
    }
    QUORVEL_RETURN_IF_ERROR(signature->cms->verify(signature->manifestBytes));

    const CodeResources& manifest = signature->manifest;
    const std::string relative = path.lexically_relative(*bundle).generic_string();
    if (relative != manifest.mainExecutable) return refuse(theOnes() + " executable does not match its signature");
    QUORVEL_ASSIGN_OR_RETURN(const Sha256Digest running, sha256OfFile(executable));
    if (manifest.files.at(relative) != toHex(running)) {
      return refuse(theOnes() + " executable does not match its signature");
    }
    for (const auto& [file, digest] : manifest.files) {
      if (!isSharedLibrary(file)) continue;
      const Result<Sha256Digest> actual = libraryDigest(*bundle / file);
      if (!actual.isOk() || toHex(*actual) != digest) {
        return refuse(theOnes() + " library \"" + file + "\" does not match its signature");
      }
    }

    CodeFacts facts{manifest.identifier, signature->cms->certificates(), false};
    if (std::vector<std::string> verified = anchors_.verify(facts.certificates); !verified.empty()) {
      facts.certificates = std::move(verified);
      facts.anchored = true;
    }
    if (!requirement_.isSatisfiedBy(facts)) {
      return refuse(the() + " \"" + manifest.identifier + "\" does not satisfy the requirement");
    }
    return Status::ok();
  }

  Status checkEnvironment() const {
    QUORVEL_ASSIGN_OR_RETURN(const std::vector<std::string> environment, peer_.environment());
    for (const std::string& entry : environment) {
      for (const std::string_view variable : kLoaderVariables) {
        if (entry.starts_with(variable)) {
          return refuse(the() + " started with " + std::string(variable.substr(0, variable.size() - 1)) + " set");
        }
      }
    }
    return Status::ok();
  }

  const PeerProcess& peer_;
  const Requirement& requirement_;
  const TrustAnchors& anchors_;
  const PeerExpectation& expectation_;
};

}  // namespace

Status admitPeer(int peerSocketFd, const Requirement& requirement, const TrustAnchors& anchors,
                 const PeerExpectation& expectation) {
  // Every failure refuses, whatever stopped the check.
  const Result<PeerProcess> peer = PeerProcess::ofSocket(peerSocketFd);
  if (!peer.isOk()) return refuse(peer.status().message());
  const Status status = Check(*peer, requirement, anchors, expectation).run();
  if (status.isOk()) return status;
  const std::string who = std::string(expectation.role) + " pid " + std::to_string(peer->pid()) + ": ";
  if (peer->hasEnded()) {
    return Status(StatusCode::unavailable, who + "the " + std::string(expectation.role) + " ended during the check");
  }
  return refuse(who + status.message());
}

PeerAdmission::PeerAdmission(std::string_view requirementText, const TrustAnchors& anchors)
    : requirement_(Requirement::parse(requirementText)),
      anchors_(anchors),
      libraryDigests_(std::make_shared<FileDigestCache>()),
      verdicts_(std::make_shared<PeerVerdictCache>()) {}

Status PeerAdmission::operator()(int peerSocketFd) const {
  if (!requirement_.isOk()) return Status(StatusCode::permissionDenied, requirement_.status().message());
  PeerExpectation expectation;
  expectation.libraryDigests = libraryDigests_.get();
  expectation.verdicts = verdicts_.get();
  return admitPeer(peerSocketFd, *requirement_, anchors_, expectation);
}

}  // namespace quorvel::codesign
