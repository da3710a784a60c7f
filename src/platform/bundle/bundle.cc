/*
 * Locates and reads directory bundles. folderContaining walks up from a file to the nearest .app
 * or .xpc folder. at normalises the path and loads Contents/Info.json through a size-capped
 * regular-file read and the top-level string parser. The accessors then build paths under Contents
 * from the loaded strings. Read and parse failures are kept in infoStatus_ rather than returned,
 * so at always yields a Bundle. main caches the bundle of the running executable in a
 * function-local static.
 */
#include "platform/bundle/bundle.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "platform/bundle/info_json.h"
#include "platform/files/regular_file.h"

namespace quorvel {
namespace {

std::string extensionOf(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  // Only these two suffixes count: "Foo.app" gives "app" and "Foo.bundle" gives "", which
  // folderContaining treats as no bundle.
  return ext == ".app" || ext == ".xpc" ? ext.substr(1) : "";
}

// Names from Info.json or callers must not climb out of the bundle.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<Bundle> findMain() {
  // realpath resolves the /proc link to the file actually running (and fails for a deleted one).
  std::unique_ptr<char, decltype(&::free)> exe(::realpath("/proc/self/exe", nullptr), &::free);
  if (!exe) return std::nullopt;
  return Bundle::containing(exe.get());
}

}  // namespace

const Bundle* Bundle::main() {
  // A local static is initialised once, even with concurrent callers, so findMain runs at most
  // once and a failed lookup is cached as nullopt too.
  static const std::optional<Bundle> bundle = findMain();
  return bundle ? &*bundle : nullptr;
}

std::optional<std::filesystem::path> Bundle::folderContaining(const std::filesystem::path& file) {
  // The walk stops at the root: for "/a/X.app/Contents/MacOS/x" it tries MacOS, then Contents,
  // then X.app, which matches. "/" has no relative path, so the loop ends there.
  for (std::filesystem::path dir = file.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
    if (!extensionOf(dir).empty()) return dir;
  }
  return std::nullopt;
}

std::optional<Bundle> Bundle::containing(const std::filesystem::path& file) {
  const std::optional<std::filesystem::path> folder = folderContaining(file);
  if (!folder) return std::nullopt;
  return at(*folder);
}

Bundle Bundle::at(std::filesystem::path path) {
  path = path.lexically_normal();
  // A trailing slash survives normalisation ("X.app/" stays "X.app/") and leaves an empty
  // filename, so parent_path strips it and extensionOf sees "X.app"; the root "/" is left alone.
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  Bundle bundle(path, extensionOf(path));
  const std::filesystem::path infoPath = bundle.contentsPath() / "Info.json";
  Result<std::string> text = readRegularFile(infoPath, kMaxInfoBytes);
  if (!text.isOk()) {
    bundle.infoStatus_ = text.status();
    return bundle;
  }
  // The quoted file path goes into any parse error message, so infoStatus names the file.
  auto info = internal::parseInfoStrings(*text, "\"" + infoPath.string() + "\"");
  if (!info.isOk()) {
    bundle.infoStatus_ = info.status();
    return bundle;
  }
  bundle.info_ = std::move(info).value();
  return bundle;
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
  const auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::filesystem::path> Bundle::executablePath() const {
  const std::optional<std::string> name = infoString("CFBundleExecutable");
  // The name comes from Info.json, so a value such as "../x" is refused rather than joined onto
  // MacOS.
  if (!name || !isPlainFileName(*name)) return std::nullopt;
  return contentsPath() / "MacOS" / *name;
}

std::optional<std::filesystem::path> Bundle::resource(std::string_view name, std::string_view ext) const {
  if (ext.starts_with('.')) ext.remove_prefix(1);
  std::string file(name);
  if (!ext.empty()) file += "." + std::string(ext);
  // Both the bare name and the joined file are checked, so an ext containing "/" is refused as
  // well.
  if (!isPlainFileName(name) || !isPlainFileName(file)) return std::nullopt;
  std::filesystem::path path = resourcesPath() / file;
  struct stat st {};
  // stat follows symbolic links, so the resource must exist once resolved; any stat failure,
  // including a permission error, yields absent.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

}  // namespace quorvel
