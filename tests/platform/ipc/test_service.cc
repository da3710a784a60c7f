/*
 * Builds the interface description of the test protocol and answers its calls in one dispatch
 * switch keyed by selector. makeTestInterface adds the methods in the same order as the
 * TestSelector values. The append, count and hold cases share the counters and the held list under
 * one mutex; the other cases read only the call or the process.
 */
#include "test_service.h"

#include <unistd.h>

#include "platform/ipc/connection.h"
#include "platform/ipc/value.h"

namespace quorvel::ipc::test {

Interface makeTestInterface() {
  const std::string text(kStringClass), error(kErrorClass), number(kNumberClass), data(kDataClass);
  Interface interface("QuorvelTestProtocol");
  interface.addWithReply("echo:reply:", {ArgumentKind::identifier}, {text, error})
      .addOneWay("append:", {ArgumentKind::int64})
      .addWithReply("count:reply:", {}, {number, number})
      .addWithReply("pid:reply:", {}, {number})
      .addWithReply("hold:reply:", {}, {text})
      .addWithReply("current:reply:", {}, {number})
      .addWithReply("echoData:reply:", {ArgumentKind::data}, {data})
      .addWithReply("wrongType:reply:", {}, {text})
      .setMaxDataBytes(kTestMaxDataBytes);
  return interface;
}

void TestService::dispatch(IncomingCall call) {
  switch (call.selector) {
    case kEcho:
      call.reply->send({call.arguments[0], Value()});
      return;
    case kAppend: {
      std::lock_guard lock(mutex_);
      // An append counts as in order only when its argument equals the number of appends seen
      // before it: sending 0, 1, 2 gives inOrder_ 3, while 0, 2, 1 gives 1.
      if (*call.arguments[0].asInt64() == appended_) ++inOrder_;
      ++appended_;
      return;
    }
    case kCount: {
      std::lock_guard lock(mutex_);
      call.reply->send({Value::ofNumber(Number::ofInt64(appended_)), Value::ofNumber(Number::ofInt64(inOrder_))});
      return;
    }
    case kPid:
      call.reply->send({Value::ofNumber(Number::ofInt64(getpid()))});
      return;
    case kHold: {
      std::lock_guard lock(mutex_);
      // Moving the sender into held_ keeps the reply unanswered for as long as the service lives.
      held_.push_back(std::move(*call.reply));
      return;
    }
    case kCurrent:
      call.reply->send({Value::ofNumber(Number::ofUInt64(Connection::current().value_or(0)))});
      return;
    case kEchoData:
      call.reply->send({call.arguments[0]});
      return;
    case kWrongType:
      call.reply->send({Value::ofNumber(Number::ofInt64(1))});
      return;
  }
}

}  // namespace quorvel::ipc::test
