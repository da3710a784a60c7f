// Plays the app inside a signed test host bundle: runs the engine check the way the Diagnostics
// tab does, over the real engine client and the bundle's SelfTest.wav, and writes the final
// state ("passed <text>", "answered <text>" or "failed <text>") to the file named by its one
// argument.
#include <QCoreApplication>

#include <fstream>
#include <memory>

#include "app/support/qt_scheduler.h"
#include "app/windows/self_test_action.h"
#include "shared/engine_client.h"
#include "shared/engine_xpc.h"

int main(int argc, char** argv) {
  using namespace quorvel;
  if (argc != 2) return 2;
  QCoreApplication app(argc, argv);
  QtScheduler scheduler(&app);
  const auto client = EngineClient::create(EngineXPC::serviceName(), /*autoReconnect=*/false);
  const auto action = SelfTestAction::create(std::make_shared<EngineClientSelfTestEngine>(client),
                                             SelfTestAction::bundleRecording(), scheduler);
  int status = 1;
  const auto done = [&](const SelfTestAction::State& state) {
    using Kind = SelfTestAction::State::Kind;
    if (state.kind() == Kind::running) return;
    const char* word = state.kind() == Kind::passed ? "passed " : state.kind() == Kind::answered ? "answered " : "failed ";
    std::ofstream(argv[1]) << word << state.message().toStdString();
    status = state.kind() == Kind::failed ? 1 : 0;
    app.quit();
  };
  const auto subscription = action->state().subscribe(done);
  action->run();
  if (action->state().get().kind() == SelfTestAction::State::Kind::running) app.exec();
  else done(action->state().get());
  client->disconnect();
  return status;
}
