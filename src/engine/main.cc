// The engine program: serves the app that started it over the engine's socket until that app
// ends (or no client has come for a while).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <utility>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "engine/admission_broker.h"
#include "engine/engine_service.h"
#include "engine/idle_exit.h"
#include "engine/log_categories.h"
#include "engine/process_memory.h"
#include "engine/sandbox.h"
#include "core/transcriber.h"
#include "engine/service_delegate.h"
#include "platform/bundle/bundle.h"
#include "platform/codesign/peer_admission.h"
#include "platform/codesign/peer_process.h"
#include "platform/dispatch/steady_delay_scheduler.h"
#include "platform/ipc/launcher_thread.h"
#include "platform/ipc/listener.h"
#include "platform/log/logger.h"
#include "shared/audio_cap.h"
#include "shared/client_requirement.h"
#include "shared/engine_xpc.h"
#include "shared/quorvel_identifiers.h"

namespace quorvel {
namespace {

// What the sandboxed engine may read: the app bundle that holds it (its models, and the
// signatures of the app's programs), or its own bundle when it is not nested in one.
std::filesystem::path readableBundle(const Bundle* engine) {
  if (engine == nullptr) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  }
  const std::filesystem::path services = engine->path().parent_path();
  const std::filesystem::path contents = services.parent_path();
  if (services.filename() == "XPCServices" && contents.filename() == "Contents" &&
      contents.parent_path().extension() == ".app") {
    return contents.parent_path();
  }
  return engine->path();
}

// --verify-models <folder>: loads a model set exactly as the engine would, manifest checked,
// and says whether it can be used. For installers, before a set replaces the bundled one.
int verifyModels(const char* folder) {
  auto loaded = Transcriber::load(folder, SessionSettings{}, /*verifyManifest=*/true);
  if (!loaded.isOk()) {
    std::fprintf(stderr, "%s: %s\n", folder, loaded.error().description().c_str());
    return 1;
  }
  std::printf("%s: a usable model set\n", folder);
  return 0;
}

int run() {
  // The signals that end the engine (its app's death signal among them) are taken from a
  // descriptor, never delivered: blocked here, before any thread exists, they cannot cut a
  // start-up or a shutdown short.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, s);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const Logger log(kLogEngine);
  // Orphaned before it got going: the app that started it is gone.
  if (getppid() == 1) return 0;
  // The app is non-dumpable: what its clients' check reads of it comes from its launcher, and
  // counts only once it proves to be the parent's own.
  if (const Status kept = codesign::PeerProcess::keepParent({std::begin(ipc::LauncherThread::parentViewFds),
                                                            std::end(ipc::LauncherThread::parentViewFds)});
      !kept.isOk()) {
    log.notice("no view of the app that started it: %{public}s", kept.message());
  }
  // The app's launcher made the engine non-dumpable at its exec; one started otherwise makes
  // itself so here: no other process of the user may trace it or read its memory (its /proc
  // files are root's from now on), and neither may the admission helpers forked below.
  if (prctl(PR_SET_DUMPABLE, 0) != 0) {
    log.error("could not make the engine non-dumpable: %{public}s", std::error_code(errno, std::generic_category()).message());
    return 1;
  }

  const ClientRequirement::EngineRequirement requirement = ClientRequirement::forRunningEngine();
  log.notice("clients must satisfy (from the %{public}s): %{public}s", requirement.source, requirement.text);

  // Both before the sandbox: the broker keeps the right to inspect clients, and the socket is
  // bound while the runtime folder is still writable. Neither starts a thread.
  auto broker = AdmissionBroker::start(codesign::PeerAdmission(requirement.text));
  if (!broker.isOk()) {
    log.error("could not start the admission helper: %{public}s", broker.status().message());
    return 1;
  }
  auto bound = ipc::Listener::forService(EngineXPC::serviceName());
  if (!bound.isOk()) {
    log.error("could not listen: %{public}s", bound.status().message());
    return 1;
  }
  std::unique_ptr<ipc::Listener> listener = std::move(bound).value();

  const Bundle* bundle = Bundle::main();
  log.notice("sandbox: %{public}s", Sandbox::apply(Sandbox::enginePaths(readableBundle(bundle))).describe());

  EngineService::Options options;
  if (bundle != nullptr) options.modelsDirectory = bundle->resourcesPath() / "models";
  options.maxAudioSamples = kMaxAudioSamples;

  const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (stopFd < 0) {
    log.error("could not watch for the end signals: %{public}s", std::error_code(errno, std::generic_category()).message());
    return 1;
  }
  asio::io_context io;
  asio::posix::stream_descriptor stop(io, stopFd);
  stop.async_wait(asio::posix::stream_descriptor::wait_read, [&io](const std::error_code&) { io.stop(); });
  IdleExit idle(IdleExit::kDefaultTimeout, std::make_shared<SteadyDelayScheduler>(io.get_executor()), [&] {
    log.notice("no client for %ld s: exiting", static_cast<std::int64_t>(std::chrono::seconds(IdleExit::kDefaultTimeout).count()));
    io.stop();
  });
  ServiceDelegate delegate(std::make_shared<EngineService>(std::move(options)),
                           [broker = std::move(broker).value()](int fd) { return broker->check(fd); }, &idle);
  listener->setAcceptHandler([&delegate](ipc::Connection& c) { return delegate.shouldAcceptNewConnection(c); });
  listener->resume();
  io.run();
  listener.reset();  // joins its thread before the delegate and the idle timer go
  return 0;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  quorvel::ProcessMemory::useOneHeap();
  quorvel::Logger::setSubsystem(quorvel::QuorvelIdentifiers::logSubsystem());
  if (argc == 3 && std::strcmp(argv[1], "--verify-models") == 0) return quorvel::verifyModels(argv[2]);
  return quorvel::run();
}
