#pragma once

#include <cstdint>

#include "core/execution_provider.h"

namespace quorvel {

// How the runtime sessions of a model set run. The engine uses 8 threads; the small models
// get settings of 1 thread.
struct SessionSettings {
  std::int64_t intraOpThreads = 1;  // for sessions that do not override it
  ExecutionProvider provider = ExecutionProvider::cpu;

  friend bool operator==(const SessionSettings&, const SessionSettings&) = default;
};

}  // namespace quorvel
