/*
 * Starts the engine's warm-up by passing the client's warmUp call and `done` to EngineAwaiter.
 */
#include "app/state/engine_client_control.h"

#include "app/support/engine_awaiter.h"

namespace quorvel {

void EngineClientControl::warmUp(WarmUpDone done) {
  EngineAwaiter::run(client_, [](EngineClient& client) { return client.warmUp(); }, std::move(done));
}

}  // namespace quorvel
