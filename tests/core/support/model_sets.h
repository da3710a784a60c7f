#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::test {

// A generated model set (tools/models/generate_model_sets.py) in the build tree; read only.
inline std::filesystem::path modelSet(const std::string& name) {
  return std::filesystem::path(QUORVEL_MODEL_SETS_DIR) / name;
}

// Copies the generated set `name` into `destination` (created), so a test may change it.
void copyModelSet(const std::string& name, const std::filesystem::path& destination);

nlohmann::ordered_json readJson(const std::filesystem::path& path);
void writeJson(const std::filesystem::path& path, const nlohmann::ordered_json& json);
void writeText(const std::filesystem::path& path, const std::string& text);

}  // namespace quorvel::test
