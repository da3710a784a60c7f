#pragma once

#include <functional>
#include <memory>

#include "shared/engine_client.h"
#include "shared/engine_info.h"

namespace quorvel {

// What the app model drives of the engine client, so that tests can stand in for it.
class EngineControl {
 public:
  using WarmUpDone = std::function<void(EngineClientResult<EngineInfo>)>;

  virtual ~EngineControl() = default;

  // The app's one client, through which the pipeline and the self-test make their calls;
  // null in tests that have none.
  virtual std::shared_ptr<EngineClient> client() const = 0;
  // As EngineClient::setStateHandler: the handler runs on the client's executor.
  virtual void setStateHandler(EngineClient::StateHandler handler) = 0;
  // Warms the engine up; `done` runs once, on a thread of the client's.
  virtual void warmUp(WarmUpDone done) = 0;
};

}  // namespace quorvel
