/*
 * Forwards EngineControl to one shared EngineClient. client() returns it, and state handlers pass
 * straight through. setStateHandler dereferences client_, so it needs the pointer given to the
 * constructor to be non-null.
 */
#pragma once

#include <memory>

#include "app/state/engine_control.h"

namespace quorvel {

// The real EngineControl over an EngineClient.
class EngineClientControl final : public EngineControl {
 public:
  explicit EngineClientControl(std::shared_ptr<EngineClient> client) : client_(std::move(client)) {}

  std::shared_ptr<EngineClient> client() const override { return client_; }
  void setStateHandler(EngineClient::StateHandler handler) override { client_->setStateHandler(std::move(handler)); }
  void warmUp(WarmUpDone done) override;

 private:
  std::shared_ptr<EngineClient> client_;
};

}  // namespace quorvel
