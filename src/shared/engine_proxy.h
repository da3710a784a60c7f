#pragma once

#include <memory>

#include "platform/ipc/connection.h"
#include "shared/quorvel_engine_protocol.h"

namespace quorvel {

// QuorvelEngineProtocol over a client connection: each operation sends one message; a reply
// still due when the connection fails gets the error handler instead. Thread-safe.
class EngineProxy final : public QuorvelEngineProtocol {
 public:
  EngineProxy(std::shared_ptr<ipc::Connection> connection, ipc::ErrorHandler errorHandler)
      : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)) {}

  void warmUpWithReply(InfoReply reply) override;
  void transcribeWithPcm(Data pcm, TranscriptReply reply) override;
  void beginStreamWithId(std::string id, ErrorReply reply) override;
  void appendStreamWithId(std::string id, std::int64_t offset, Data pcm) override;
  void finishStreamWithId(std::string id, std::int64_t totalSamples, TranscriptReply reply) override;
  void cancelStreamWithId(std::string id) override;
  void streamProgressWithId(std::string id, TextReply reply) override;

 private:
  std::shared_ptr<ipc::Connection> connection_;
  ipc::ErrorHandler errorHandler_;
};

}  // namespace quorvel
