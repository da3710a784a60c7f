#pragma once

namespace quorvel {

// The app's entry: picks the platform, runs the self-test without a window when asked, keeps
// one running app per session and runs the event loop until the app quits.
struct QuorvelApp {
  QuorvelApp() = delete;

  static constexpr const char* selfTestSwitch = "--self-test";

  // The exit status of the process.
  static int run(int argc, char** argv);
};

}  // namespace quorvel
