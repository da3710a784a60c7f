#include "core/tensor_binding.h"

#include "core/ort_environment.h"

namespace quorvel {

TensorBinding::TensorBinding(std::initializer_list<std::pair<std::string_view, const TensorValue*>> entries) {
  names_.reserve(entries.size());
  for (const auto& [name, value] : entries) {
    names_.emplace_back(name);
    values_.push_back(ortValueOf(*value));
  }
  // Taken after every name is in place: the strings no longer move.
  for (const std::string& name : names_) namePointers_.push_back(name.c_str());
}

}  // namespace quorvel
