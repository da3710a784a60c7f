#pragma once

#include <chrono>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

namespace quorvel::test {

// Generous: only a guard against a hang, never a timing assertion.
inline constexpr auto kHangGuard = std::chrono::seconds(20);

// The future's value; a test that would hang fails and stops instead.
template <typename T>
T await(std::future<T>& f) {
  if (f.wait_for(kHangGuard) != std::future_status::ready) {
    ADD_FAILURE() << "timed out";
    std::abort();
  }
  return f.get();
}

}  // namespace quorvel::test
