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

Status sameFile(int fd, const fs::path& path) {
  struct stat opened {}, named {};
  if (::fstat(fd, &opened) != 0) return posixError("could not inspect the client's executable", errno);
  if (::stat(path.c_str(), &named) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return refuse("the client's executable is no longer at \"" + path.string() + "\"");
  }
  return Status::ok();
}

Status checkBundle(const PeerProcess& peer, const Requirement& requirement, const TrustAnchors& anchors) {
  QUORVEL_ASSIGN_OR_RETURN(const UniqueFd executable, peer.openExecutable());
  QUORVEL_ASSIGN_OR_RETURN(const Sha256Digest running, sha256OfFile(executable.get()));
  QUORVEL_ASSIGN_OR_RETURN(const fs::path path, peer.executablePath());
  QUORVEL_RETURN_IF_ERROR(sameFile(executable.get(), path));

  // The path comes from the kernel, so it is already normal.
  const std::optional<fs::path> bundle = Bundle::folderContaining(path);
  if (!bundle) return refuse("the client \"" + path.string() + "\" is not in a bundle");
  Result<BundleSignature> signature = BundleSignature::read(*bundle);
  if (!signature.isOk() || !signature->cms) {
    return refuse("the client's bundle \"" + bundle->string() + "\" is not signed");
  }
  QUORVEL_RETURN_IF_ERROR(signature->cms->verify(signature->manifestBytes));

  const CodeResources& manifest = signature->manifest;
  const std::string relative = path.lexically_relative(*bundle).generic_string();
  if (relative != manifest.mainExecutable || manifest.files.at(relative) != toHex(running)) {
    return refuse("the client's executable does not match its signature");
  }
  for (const auto& [file, digest] : manifest.files) {
    if (!isSharedLibrary(file)) continue;
    const Result<Sha256Digest> actual = sha256OfFile(*bundle / file);
    if (!actual.isOk() || toHex(*actual) != digest) {
      return refuse("the client's library \"" + file + "\" does not match its signature");
    }
  }

  CodeFacts facts{manifest.identifier, signature->cms->certificates(), false};
  if (std::vector<std::string> verified = anchors.verify(facts.certificates); !verified.empty()) {
    facts.certificates = std::move(verified);
    facts.anchored = true;
  }
  if (!requirement.isSatisfiedBy(facts)) {
    return refuse("the client \"" + manifest.identifier + "\" does not satisfy the requirement");
  }
  return Status::ok();
}

Status checkEnvironment(const PeerProcess& peer) {
  QUORVEL_ASSIGN_OR_RETURN(const std::vector<std::string> environment, peer.environment());
  for (const std::string& entry : environment) {
    for (const std::string_view variable : kLoaderVariables) {
      if (entry.starts_with(variable)) {
        return refuse("the client started with " + std::string(variable.substr(0, variable.size() - 1)) + " set");
      }
    }
  }
  return Status::ok();
}

Status check(const PeerProcess& peer, const Requirement& requirement, const TrustAnchors& anchors) {
  if (peer.uid() != ::geteuid()) return refuse("the client runs as uid " + std::to_string(peer.uid()));
  QUORVEL_ASSIGN_OR_RETURN(const std::uint64_t startedBefore, peer.startTime());
  QUORVEL_RETURN_IF_ERROR(checkBundle(peer, requirement, anchors));
  QUORVEL_RETURN_IF_ERROR(checkEnvironment(peer));
  QUORVEL_ASSIGN_OR_RETURN(const std::uint64_t startedAfter, peer.startTime());
  if (startedAfter != startedBefore) return refuse("the client's process changed during the check");
  return Status::ok();
}

}  // namespace

Status admitPeer(int peerSocketFd, const Requirement& requirement, const TrustAnchors& anchors) {
  // Every failure refuses, whatever stopped the check.
  const Result<PeerProcess> peer = PeerProcess::ofSocket(peerSocketFd);
  if (!peer.isOk()) return refuse(peer.status().message());
  const Status status = check(*peer, requirement, anchors);
  if (status.isOk()) return status;
  return refuse("client pid " + std::to_string(peer->pid()) + ": " + status.message());
}

PeerAdmission::PeerAdmission(std::string_view requirementText, const TrustAnchors& anchors)
    : requirement_(Requirement::parse(requirementText)), anchors_(anchors) {}

Status PeerAdmission::operator()(int peerSocketFd) const {
  return requirement_.isOk() ? admitPeer(peerSocketFd, *requirement_, anchors_)
                             : Status(StatusCode::permissionDenied, requirement_.status().message());
}

}  // namespace quorvel::codesign
