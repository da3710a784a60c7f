/*
 * Maps providers to names and back; a lookup scans kAllExecutionProviders comparing names exactly,
 * so "CPU" finds nothing.
 */
#include "core/execution_provider.h"

namespace quorvel {

std::string_view executionProviderName(ExecutionProvider provider) {
  switch (provider) {
    case ExecutionProvider::cpu:
      return "cpu";
  }
  return {};
}

std::optional<ExecutionProvider> executionProviderFromName(std::string_view name) {
  for (ExecutionProvider provider : kAllExecutionProviders) {
    if (executionProviderName(provider) == name) return provider;
  }
  return std::nullopt;
}

}  // namespace quorvel
