#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codesign/signing_information.h"

namespace quorvel {

// Turns the engine's own signature into the code requirement that every client must satisfy.
struct ClientRequirement {
  ClientRequirement() = delete;

  // Who signed a piece of code.
  struct Signer {
    enum class Kind { leaf, team };
    Kind kind;
    // leaf: SHA-1 of the leaf certificate's DER as 40 lowercase hex digits.
    // team: the team identifier, 10 characters of A-Z and 0-9.
    std::string value;

    static Signer leaf(std::string sha1) { return {Kind::leaf, std::move(sha1)}; }
    static Signer team(std::string identifier) { return {Kind::team, std::move(identifier)}; }
    friend bool operator==(const Signer&, const Signer&) = default;
  };

  struct EngineRequirement {
    std::string text;
    // Where the text came from, for the log.
    std::string source;
  };

  // The fingerprint of this machine's development certificate, set by the build
  // (QUORVEL_LOCAL_SIGNER); none in release builds.
  static const std::optional<Signer>& localSigner();

  // The team when the signing information names a valid one, else the leaf certificate's
  // fingerprint; none for a failed reading or a signature without certificates.
  static std::optional<Signer> signer(const codesign::SigningInformationReading& of);

  // The requirement for clients of an app `appID` signed by `signer`; "never" when either
  // value is not one that may be written into a requirement.
  static std::string text(std::string_view appID, const Signer& signer);
  // Without a signer: the leaf form with `local` for the local identifier, else "never".
  static std::string text(std::string_view appID, const std::optional<Signer>& signer,
                          const std::optional<Signer>& local = localSigner());

  // The requirement from the running program's own signature. Computes; the caller keeps it.
  static EngineRequirement forRunningEngine();
  // The same rules for the engine bundle at `location`; none when it is not a bundle or has no
  // identifier.
  static std::optional<std::string> forEngine(const std::filesystem::path& location);
};

}  // namespace quorvel
