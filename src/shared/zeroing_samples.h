#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quorvel {

// An immutable block of samples that overwrites them with zeros when it goes. Held as
// `std::shared_ptr<const ZeroingSamples>`; neither copyable nor movable, so there is never a
// second owner of the storage that could free it unwiped.
class ZeroingSamples {
 public:
  // Takes over the storage of `samples`; a caller that still needs them keeps its own copy.
  explicit ZeroingSamples(std::vector<float>&& samples) : samples_(std::move(samples)) {}
  explicit ZeroingSamples(const std::vector<float>&) = delete;
  ZeroingSamples(const ZeroingSamples&) = delete;
  ZeroingSamples& operator=(const ZeroingSamples&) = delete;
  ~ZeroingSamples();

  // A copy of `samples` in storage of its own, never shared with the source.
  static std::shared_ptr<const ZeroingSamples> copying(std::span<const float> samples);

  std::int64_t count() const { return static_cast<std::int64_t>(samples_.size()); }
  // Valid while this object lives.
  std::span<const float> samples() const { return samples_; }

 private:
  std::vector<float> samples_;  // never changed after construction
};

}  // namespace quorvel
