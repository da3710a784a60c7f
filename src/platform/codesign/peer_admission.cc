#include "platform/codesign/peer_admission.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/base/posix_error.h"
#include "platform/bundle/bundle.h"
#include "platform/codesign/bundle_signature.h"
#include "platform/codesign/peer_process.h"
#include "platform/files/regular_file.h"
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

// A file as the kernel tells it apart from every other: its device and inode.
struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

Result<FileId> fileIdOf(int fd, const fs::path& named) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return posixError("could not inspect \"" + named.string() + "\"", errno);
  return FileId{st.st_dev, st.st_ino};
}

// What the peer has mapped, for its kept verdict.
Sha256Digest digestOf(const std::vector<PeerProcess::MappedFile>& mapped) {
  Sha256 hash;
  for (const PeerProcess::MappedFile& file : mapped) {
    const std::string line = std::to_string(file.device) + ":" + std::to_string(file.inode) + (file.deleted ? " d " : " ") +
                             file.path + '\n';
    hash.update(line);
  }
  return hash.finish();
}

// Ok when `path` (absolute, as the kernel names a mapping) is the file `id` and neither it nor
// any folder above it is owned by anyone but root or writable by its group or by others (which
// also rules out folders such as /tmp, sticky or not, and files whose ACL lets a user write).
// Each step is opened below the previous one without following links.
Status isSystemFile(const std::string& path, const FileId& id) {
  if (path.empty() || path.front() != '/') return Status(StatusCode::failedPrecondition, "no absolute path");
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string walked;
  std::size_t start = 1;
  for (;;) {
    struct stat st {};
    if (!at.isValid() || ::fstat(at.get(), &st) != 0) {
      return posixError("could not inspect \"" + (walked.empty() ? "/" : walked) + "\"", errno);
    }
    if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return Status(StatusCode::permissionDenied, "\"" + (walked.empty() ? "/" : walked) + "\" may be changed by a user");
    }
    if (start > path.size()) {
      if (!S_ISREG(st.st_mode) || FileId{st.st_dev, st.st_ino} != id) {
        return Status(StatusCode::permissionDenied, "\"" + path + "\" is not the file that is mapped");
      }
      return Status::ok();
    }
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    walked = path.substr(0, end);
    start = end + 1;
    at.reset(::openat(at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
}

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
    QUORVEL_ASSIGN_OR_RETURN(const std::vector<PeerProcess::MappedFile> mapped, peer_.executableMappings());
    std::optional<PeerVerdictCache::Key> key;
    if (expectation_.verdicts != nullptr) {
      struct stat st {};
      if (::fstat(executable.get(), &st) != 0) return posixError("could not inspect " + theOnes() + " executable", errno);
      key = PeerVerdictCache::Key{peer_.pid(), startedBefore, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim,
                                  digestOf(mapped)};
    }
    std::optional<Status> known = key ? expectation_.verdicts->find(*key) : std::nullopt;
    Status verdict = known ? *known : judge(executable.get(), mapped);
    // Only what the process is decides; a failure to read it (too many open files, say) may pass.
    if (key && !known && (verdict.isOk() || verdict.code() == StatusCode::permissionDenied)) {
      expectation_.verdicts->remember(*key, verdict);
    }
    // A tracer may come and go at any time: never part of a kept verdict.
    if (verdict.isOk()) verdict = checkTracer();
    QUORVEL_ASSIGN_OR_RETURN(const std::uint64_t startedAfter, peer_.startTime());
    if (startedAfter != startedBefore) return refuse(theOnes() + " process changed during the check");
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

  // Hashed through the descriptor whose file identity it records in `verified`.
  Result<Sha256Digest> libraryDigest(const fs::path& file, std::vector<FileId>& verified) const {
    QUORVEL_ASSIGN_OR_RETURN(const UniqueFd fd, openRegularFile(file));
    QUORVEL_ASSIGN_OR_RETURN(const FileId id, fileIdOf(fd.get(), file));
    Result<Sha256Digest> digest =
        expectation_.libraryDigests != nullptr ? expectation_.libraryDigests->sha256(fd.get(), file) : sha256OfFile(fd.get());
    if (digest.isOk()) verified.push_back(id);
    return digest;
  }

  Status judge(int executable, const std::vector<PeerProcess::MappedFile>& mapped) const {
    std::vector<FileId> verified;
    Status verdict = checkBundle(executable, verified);
    if (verdict.isOk() && expectation_.startedHere && !peer_.startedHere()) {
      verdict = refuse(the() + " was not started by this process");
    }
    if (verdict.isOk()) verdict = checkMappings(mapped, verified);
    if (verdict.isOk()) verdict = checkEnvironment();
    return verdict;
  }

  // The cheap refusals first, so that a flood of strangers costs little: the executable is
  // hashed only once it is the main executable of a bundle whose signature verifies.
  // `verified` receives the files whose contents matched the signature.
  Status checkBundle(int executable, std::vector<FileId>& verified) const {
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
    QUORVEL_ASSIGN_OR_RETURN(const FileId runningId, fileIdOf(executable, path));
    verified.push_back(runningId);
    for (const auto& [file, digest] : manifest.files) {
      if (!isSharedLibrary(file)) continue;
      const Result<Sha256Digest> actual = libraryDigest(*bundle / file, verified);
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

  // Code runs only from what was verified: each executable mapping is a file whose contents
  // matched the signature (the very inode that was hashed) or one the user cannot change, never
  // memory without a file, which only code that hides itself needs.
  // `verified` starts with the running executable, which every process maps: maps without it
  // are not the process's own (those of an image it replaced, say).
  Status checkMappings(const std::vector<PeerProcess::MappedFile>& mapped, const std::vector<FileId>& verified) const {
    if (std::none_of(mapped.begin(), mapped.end(),
                     [&](const PeerProcess::MappedFile& f) { return FileId{f.device, f.inode} == verified.front(); })) {
      return refuse(theOnes() + " executable is not among its mappings");
    }
    for (const PeerProcess::MappedFile& file : mapped) {
      if (file.anonymous) {
        if (!expectation_.codeWithoutFileIsForeign) continue;
        return refuse(the() + " runs code with no file behind it at " + file.path);
      }
      const auto named = [&] { return theOnes() + " code \"" + file.path + "\""; };
      if (file.deleted) return refuse(named() + " was deleted after it was loaded");
      const FileId id{file.device, file.inode};
      if (std::find(verified.begin(), verified.end(), id) != verified.end()) continue;
      if (const Status system = isSystemFile(file.path, id); !system.isOk()) {
        return refuse(named() + " is neither signed nor a system file: " + system.message());
      }
    }
    return Status::ok();
  }

  Status checkTracer() const {
    QUORVEL_ASSIGN_OR_RETURN(const pid_t tracer, peer_.tracer());
    if (tracer != 0) return refuse(the() + " is traced by pid " + std::to_string(tracer));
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
  expectation.codeWithoutFileIsForeign = false;
  return admitPeer(peerSocketFd, *requirement_, anchors_, expectation);
}

}  // namespace quorvel::codesign
