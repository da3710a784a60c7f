/*
 * Builds each kind of EngineError with only the fields that kind reads left non-empty, and renders
 * description() per kind as one line.
 */
#include "core/engine_error.h"

namespace quorvel {

EngineError EngineError::missingFile(std::string fileName) {
  return {Kind::missingFile, std::move(fileName), {}, {}};
}

EngineError EngineError::invalidModelFile(std::string fileName, std::string detail) {
  return {Kind::invalidModelFile, std::move(fileName), std::move(detail), {}};
}

EngineError EngineError::manifestMismatch(std::vector<std::string> problems) {
  return {Kind::manifestMismatch, {}, {}, std::move(problems)};
}

EngineError EngineError::onnxRuntime(std::string message) {
  return {Kind::onnxRuntime, {}, std::move(message), {}};
}

EngineError EngineError::unexpectedOutput(std::string message) {
  return {Kind::unexpectedOutput, {}, std::move(message), {}};
}

std::string EngineError::description() const {
  switch (kind_) {
    case Kind::missingFile:
      return "missing model file " + fileName_;
    case Kind::invalidModelFile:
      return "invalid " + fileName_ + ": " + message_;
    case Kind::manifestMismatch: {
      // Problems are joined with "; " in the order given; an empty list leaves only this prefix.
      std::string text = "models do not match MANIFEST.json: ";
      for (std::size_t i = 0; i < problems_.size(); ++i) {
        if (i > 0) text += "; ";
        text += problems_[i];
      }
      return text;
    }
    case Kind::onnxRuntime:
      return "ONNX Runtime: " + message_;
    case Kind::unexpectedOutput:
      return "unexpected model output: " + message_;
  }
  // Only a kind outside the enumeration reaches this, and it gives empty text.
  return {};
}

}  // namespace quorvel
