#pragma once

#include <string>

#include "platform/base/result.h"
#include "platform/base/unique_fd.h"

namespace quorvel::ipc {

// Connects to a service's socket and, when nothing listens there, starts the service the way
// the system's service manager would: only from the app's own bundle.
//
// 1. connect; on ENOENT or ECONNREFUSED:
// 2. take flock on "<socket path>.lock" and connect once more (another process may have
//    started it meanwhile);
// 3. unlink a stale socket and spawn the one bundle in "<appBundle>/Contents/XPCServices/*.xpc"
//    whose Contents/Info.json has CFBundleIdentifier == serviceName: its absolute executable
//    path, no shell, a minimal environment, no inherited descriptors but stdio, and a parent
//    death signal so that the service ends with this process;
// 4. retry connect for about 5 s.
//
// Children are spawned and reaped by one launcher thread that lives as long as the process
// (the death signal follows the thread that forked).
class ServiceLauncher {
 public:
  // `appBundle` is an absolute path of a "*.app" folder.
  static Result<UniqueFd> connectOrLaunch(const std::string& serviceName, const std::string& appBundle);
  // connectOrLaunch from the main bundle when this process runs from an app; otherwise
  // connectToService.
  static Result<UniqueFd> connectOrLaunchFromMainBundle(const std::string& serviceName);
  // Connects without launching.
  static Result<UniqueFd> connectToService(const std::string& serviceName);
};

}  // namespace quorvel::ipc
