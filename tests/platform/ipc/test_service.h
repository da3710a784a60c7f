#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ipc/exported_object.h"
#include "platform/ipc/interface.h"

namespace quorvel::ipc::test {

// A small protocol that exercises every path of a connection.
enum TestSelector : std::size_t {
  kEcho = 0,       // echo:reply: (identifier) -> (NSString, NSError)
  kAppend = 1,     // append: (int64), one-way
  kCount = 2,      // count:reply: () -> (NSNumber appended, NSNumber of them in order)
  kPid = 3,        // pid:reply: () -> (NSNumber)
  kHold = 4,       // hold:reply: () -> never answered while the service lives
  kCurrent = 5,    // current:reply: () -> (NSNumber Connection::current())
  kEchoData = 6,   // echoData:reply: (data) -> (NSData)
  kWrongType = 7,  // wrongType:reply: () -> a number where a text is due
};

// The most data a call or reply of the test protocol may carry.
inline constexpr std::size_t kTestMaxDataBytes = 1 << 20;

Interface makeTestInterface();

// Serves the test protocol. Thread-safe.
class TestService final : public ExportedObject {
 public:
  void dispatch(IncomingCall call) override;

 private:
  std::mutex mutex_;
  std::int64_t appended_ = 0;
  std::int64_t inOrder_ = 0;
  std::vector<ReplySender> held_;
};

}  // namespace quorvel::ipc::test
