/*
 * Builds, archives and unarchives the engine facts that warm-up returns. encode writes each field
 * under its own key and decode reads those same keys back, so a key renamed in one must be renamed
 * in the other. decode yields nothing rather than a partial value.
 */
#include "shared/engine_info.h"

#include "platform/ipc/number.h"

namespace quorvel {

EngineInfo::EngineInfo(std::string modelName, double loadMs, double warmUpMs, bool manifestVerified,
                       std::string provider, std::int64_t threads, std::string gigaamCommit,
                       std::string sileroTag, std::uint64_t footprintBytes)
    : modelName_(std::move(modelName)),
      loadMs_(loadMs),
      warmUpMs_(warmUpMs),
      manifestVerified_(manifestVerified),
      provider_(std::move(provider)),
      threads_(threads),
      gigaamCommit_(std::move(gigaamCommit)),
      sileroTag_(std::move(sileroTag)),
      footprintBytes_(footprintBytes) {}

void EngineInfo::encode(ipc::KeyedEncoder& coder) const {
  coder.encodeString("modelName", modelName_);
  coder.encodeDouble("loadMs", loadMs_);
  coder.encodeDouble("warmUpMs", warmUpMs_);
  coder.encodeBool("manifestVerified", manifestVerified_);
  coder.encodeString("provider", provider_);
  coder.encodeInt64("threads", threads_);
  coder.encodeString("gigaamCommit", gigaamCommit_);
  coder.encodeString("sileroTag", sileroTag_);
  // Stored as a Number made from the unsigned value, so sizes above the int64 range keep their
  // value; decode reads it back with uint64Value.
  coder.encodeNumber("footprintBytes", ipc::Number::ofUInt64(footprintBytes_));
}

std::optional<EngineInfo> EngineInfo::decode(const ipc::KeyedDecoder& coder) {
  auto modelName = coder.decodeString("modelName");
  auto provider = coder.decodeString("provider");
  auto gigaamCommit = coder.decodeString("gigaamCommit");
  auto sileroTag = coder.decodeString("sileroTag");
  auto footprint = coder.decodeNumber("footprintBytes");
  // Text fields and the footprint are checked before any scalar field is read, so a missing one
  // stops decoding early.
  if (!modelName || !provider || !gigaamCommit || !sileroTag || !footprint) return std::nullopt;
  auto loadMs = coder.decodeDouble("loadMs");
  auto warmUpMs = coder.decodeDouble("warmUpMs");
  auto manifestVerified = coder.decodeBool("manifestVerified");
  auto threads = coder.decodeInt64("threads");
  // Any scalar field that fails to decode drops the whole value.
  if (!loadMs || !warmUpMs || !manifestVerified || !threads) return std::nullopt;
  return EngineInfo(std::move(*modelName), *loadMs, *warmUpMs, *manifestVerified, std::move(*provider),
                    *threads, std::move(*gigaamCommit), std::move(*sileroTag), footprint->uint64Value());
}

}  // namespace quorvel
