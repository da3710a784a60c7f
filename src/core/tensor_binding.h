#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tensor_value.h"

namespace quorvel {

// The named tensors of one run, in a fixed order. Built once and reused for every run, so a
// run looks up no names and allocates nothing. The values are not owned: they must outlive
// every run that uses the binding. Move-only (the name pointers point into the entries).
class TensorBinding {
 public:
  TensorBinding() = default;
  TensorBinding(std::initializer_list<std::pair<std::string_view, const TensorValue*>> entries);
  TensorBinding(TensorBinding&&) noexcept = default;
  TensorBinding& operator=(TensorBinding&&) noexcept = default;
  TensorBinding(const TensorBinding&) = delete;
  TensorBinding& operator=(const TensorBinding&) = delete;

  std::size_t size() const { return values_.size(); }
  const char* const* names() const { return namePointers_.data(); }
  // For the runtime: inputs are read from these values, outputs written into their memory.
  OrtValue* const* values() const { return values_.data(); }

 private:
  std::vector<std::string> names_;
  std::vector<const char*> namePointers_;
  std::vector<OrtValue*> values_;
};

}  // namespace quorvel
