#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// The error of the recognition core; `description()` is its text wherever it is shown.
class EngineError {
 public:
  enum class Kind { missingFile, invalidModelFile, manifestMismatch, onnxRuntime, unexpectedOutput };

  // A model file is absent when its session is created.
  static EngineError missingFile(std::string fileName);
  // A description file or model file cannot be used; `detail` says why.
  static EngineError invalidModelFile(std::string fileName, std::string detail);
  // The files on disk differ from MANIFEST.json; one text per differing entry.
  static EngineError manifestMismatch(std::vector<std::string> problems);
  static EngineError onnxRuntime(std::string message);
  static EngineError unexpectedOutput(std::string message);

  Kind kind() const { return kind_; }
  const std::string& fileName() const { return fileName_; }  // missingFile, invalidModelFile
  // invalidModelFile: the detail; onnxRuntime, unexpectedOutput: the message.
  const std::string& message() const { return message_; }
  const std::vector<std::string>& problems() const { return problems_; }  // manifestMismatch
  std::string description() const;

  friend bool operator==(const EngineError&, const EngineError&) = default;

 private:
  EngineError(Kind kind, std::string fileName, std::string message, std::vector<std::string> problems)
      : kind_(kind), fileName_(std::move(fileName)), message_(std::move(message)),
        problems_(std::move(problems)) {}

  Kind kind_;
  std::string fileName_;
  std::string message_;
  std::vector<std::string> problems_;
};

}  // namespace quorvel
