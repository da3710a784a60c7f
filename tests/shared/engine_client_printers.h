/*
 * Lets gtest print client errors as connection("...") or engine(code, "...") and states by raw
 * value in failure messages.
 */
#pragma once

#include <ostream>
#include <string>

#include "shared/engine_client.h"

namespace quorvel {

// Readable test failures.
inline void PrintTo(const EngineClientError& error, std::ostream* os) {
  *os << (error.isConnectionFailure() ? "connection(" : "engine(" + std::to_string(error.code()) + ", ")
      << '"' << error.message() << "\")";
}

inline void PrintTo(EngineClient::State state, std::ostream* os) { *os << EngineClient::rawValue(state); }

}  // namespace quorvel
