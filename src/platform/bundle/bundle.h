#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/status.h"

namespace quorvel {

// A directory bundle: `X.app` or `X.xpc` holding `Contents/Info.json` (a JSON object whose
// string values are the bundle's info keys), `Contents/MacOS/<CFBundleExecutable>` and
// `Contents/Resources/`. Immutable after it is read; thread-safe.
class Bundle {
 public:
  static constexpr std::size_t kMaxInfoBytes = 1 << 20;

  // The bundle holding this process's executable, looked up once (the first call reads it);
  // nullptr when the executable is in no bundle, as for test programs.
  static const Bundle* main();
  // The nearest `*.app` or `*.xpc` folder above `file` (which is not resolved further).
  static std::optional<std::filesystem::path> folderContaining(const std::filesystem::path& file);
  // That folder, read.
  static std::optional<Bundle> containing(const std::filesystem::path& file);
  // Reads the bundle at `path`. Never fails: a missing or broken Info.json leaves every info
  // value absent and infoStatus() says why.
  static Bundle at(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  // "app", "xpc", or "" for any other folder name.
  const std::string& extension() const { return extension_; }
  // CFBundleIdentifier.
  std::optional<std::string> identifier() const { return infoString("CFBundleIdentifier"); }
  // The string value of `key` in Info.json; absent for a missing key or a value of another type.
  std::optional<std::string> infoString(std::string_view key) const;
  // Ok when Info.json was read as a JSON object; otherwise the reason, naming the file.
  const Status& infoStatus() const { return infoStatus_; }

  std::filesystem::path contentsPath() const { return path_ / "Contents"; }
  std::filesystem::path resourcesPath() const { return contentsPath() / "Resources"; }
  // Contents/MacOS/<CFBundleExecutable>; absent without that key or when it is not a plain
  // file name.
  std::optional<std::filesystem::path> executablePath() const;
  // The existing file or folder `name`.`ext` in Resources (`ext` may be empty, with or without
  // its dot); absent when there is none or `name` is not a plain file name.
  std::optional<std::filesystem::path> resource(std::string_view name, std::string_view ext) const;

 private:
  Bundle(std::filesystem::path path, std::string extension)
      : path_(std::move(path)), extension_(std::move(extension)) {}

  std::filesystem::path path_;
  std::string extension_;
  std::map<std::string, std::string, std::less<>> info_;
  Status infoStatus_;
};

}  // namespace quorvel
