// The model's microphone permission against a sound-server address.
#include "app/state/app_model.h"

#include <stdlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/state/pulse_microphone_probe.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

// Sets one environment variable (nullptr: unsets it) for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(PulseMicrophoneProbe, NoServerIsUnknown) {
  test::TempDir dir;
  const std::string nowhere = "unix:" + (dir / "no-server").string();
  ScopedEnv server("PULSE_SERVER", nowhere.c_str());
  EXPECT_EQ(probePulseMicrophone(), Permissions::Microphone::unknown);
}

}  // namespace
}  // namespace quorvel
