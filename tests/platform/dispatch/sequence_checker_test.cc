/*
 * In debug builds only, checks that a SequenceChecker reports a valid sequence only inside work
 * run on the executor it was built with, and that QUORVEL_DCHECK_ON_SEQUENCE aborts with its
 * message when used off that executor.
 */
#include "platform/dispatch/sequence_checker.h"

#include <future>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/dispatch/serial_queue.h"

namespace quorvel {
namespace {

#ifndef NDEBUG
TEST(SequenceCheckerTest, ValidOnlyOnItsExecutor) {
  SerialQueue queue("checked");
  const SequenceChecker checker(queue.executor());
  EXPECT_FALSE(checker.calledOnValidSequence());
  std::promise<bool> inside;
  // The check runs on the queue's thread, and the promise carries its result back to the test
  // thread.
  queue.post([&] { inside.set_value(checker.calledOnValidSequence()); });
  EXPECT_TRUE(inside.get_future().get());
}

TEST(SequenceCheckerDeathTest, DcheckFailsOffItsExecutor) {
  asio::io_context io;  // no thread: death tests fork
  const SequenceChecker checker(io.get_executor());
  EXPECT_DEATH(QUORVEL_DCHECK_ON_SEQUENCE(checker), "called off its executor");
}
#endif

}  // namespace
}  // namespace quorvel
