#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quorvel {

// Where sessions run; reported to the app. Sessions always use the runtime's default CPU
// provider: no provider is ever appended.
enum class ExecutionProvider { cpu };

std::string_view executionProviderName(ExecutionProvider provider);  // "cpu"
std::optional<ExecutionProvider> executionProviderFromName(std::string_view name);
inline constexpr std::array<ExecutionProvider, 1> kAllExecutionProviders = {ExecutionProvider::cpu};

}  // namespace quorvel
