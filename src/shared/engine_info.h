#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc/keyed_coder.h"

namespace quorvel {

// Facts of the loaded engine, returned by warm-up. Immutable; archived as "QuorvelEngineInfo"
// with each field under its own name.
class EngineInfo {
 public:
  static constexpr std::string_view className = "QuorvelEngineInfo";
  static constexpr bool supportsSecureCoding = true;

  EngineInfo(std::string modelName, double loadMs, double warmUpMs, bool manifestVerified,
             std::string provider, std::int64_t threads, std::string gigaamCommit,
             std::string sileroTag, std::uint64_t footprintBytes);

  const std::string& modelName() const { return modelName_; }
  double loadMs() const { return loadMs_; }
  double warmUpMs() const { return warmUpMs_; }
  bool manifestVerified() const { return manifestVerified_; }
  const std::string& provider() const { return provider_; }
  std::int64_t threads() const { return threads_; }
  const std::string& gigaamCommit() const { return gigaamCommit_; }
  const std::string& sileroTag() const { return sileroTag_; }
  std::uint64_t footprintBytes() const { return footprintBytes_; }

  void encode(ipc::KeyedEncoder& coder) const;
  // None when a text field or footprintBytes is missing or of another class, or a number field
  // holds another type; a missing number field reads 0 / false.
  static std::optional<EngineInfo> decode(const ipc::KeyedDecoder& coder);

  friend bool operator==(const EngineInfo&, const EngineInfo&) = default;

 private:
  std::string modelName_;
  double loadMs_;
  double warmUpMs_;
  bool manifestVerified_;
  std::string provider_;
  std::int64_t threads_;
  std::string gigaamCommit_;
  std::string sileroTag_;
  std::uint64_t footprintBytes_;
};

}  // namespace quorvel
