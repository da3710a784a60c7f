/*
 * Gives Connection a thin public face: every member forwards to a shared ConnectionCore that does
 * the work. forService builds the core on the IPC thread's executor with a connector, which by
 * default launches the service from the main bundle. The destructor invalidates a core that was
 * never resumed.
 */
#include "platform/ipc/connection.h"

#include "platform/ipc/client_thread.h"
#include "platform/ipc/connection_core.h"
#include "platform/ipc/service_launcher.h"

namespace quorvel::ipc {

std::shared_ptr<Connection> Connection::forService(std::string serviceName, Connector connector) {
  // An empty connector is replaced, so the core always has one to call.
  if (!connector) connector = [](const std::string& name) { return ServiceLauncher::connectOrLaunchFromMainBundle(name); };
  auto core = std::make_shared<ConnectionCore>(std::move(serviceName), clientIoContext().get_executor(),
                                               std::move(connector));
  // Uses new instead of make_shared, because the constructor is private.
  return std::shared_ptr<Connection>(new Connection(std::move(core)));
}

Connection::Connection(std::shared_ptr<ConnectionCore> core) : core_(std::move(core)) {}

Connection::~Connection() {
  // A connection that never started would otherwise leave its queued replies waiting forever.
  if (!core_->isResumed()) core_->invalidate();
}

Connection::Id Connection::id() const { return core_->id(); }
const std::string& Connection::serviceName() const { return core_->serviceName(); }
void Connection::setRemoteObjectInterface(Interface interface) { core_->setRemoteObjectInterface(std::move(interface)); }
void Connection::setExportedInterface(Interface interface) { core_->setExportedInterface(std::move(interface)); }
void Connection::setExportedObject(std::shared_ptr<ExportedObject> object) { core_->setExportedObject(std::move(object)); }
void Connection::setInterruptionHandler(std::function<void()> handler) { core_->setInterruptionHandler(std::move(handler)); }
void Connection::setInvalidationHandler(std::function<void()> handler) { core_->setInvalidationHandler(std::move(handler)); }
void Connection::setPeerCheck(PeerCheck check) { core_->setPeerCheck(std::move(check)); }
const Interface* Connection::remoteObjectInterface() const { return core_->remoteObjectInterface(); }
void Connection::resume() { core_->resume(); }
void Connection::invalidate() { core_->invalidate(); }

std::size_t Connection::pendingBytes() const { return core_->pendingBytes(); }
std::size_t Connection::peakPendingBytes() const { return core_->peakPendingBytes(); }

// Arguments and handlers are moved into the core, where queuing, ordering and reply dispatch
// happen.
void Connection::send(std::size_t selector, std::vector<Value> arguments, ReplyHandler onReply, ErrorHandler onError) {
  core_->send(selector, std::move(arguments), std::move(onReply), std::move(onError));
}

}  // namespace quorvel::ipc
