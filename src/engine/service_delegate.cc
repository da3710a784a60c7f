/*
 * Configures each connection the listener offers and accepts it. It installs the admission check
 * and exports the engine interface backed by the shared service, then counts the connection as
 * open for the idle tracker.
 */
#include "engine/service_delegate.h"

#include <utility>

#include "engine/engine_service.h"
#include "engine/idle_exit.h"
#include "shared/engine_xpc.h"

namespace quorvel {

ServiceDelegate::ServiceDelegate(std::shared_ptr<EngineService> service, ipc::PeerCheck admission, IdleExit* idle)
    : service_(std::move(service)), admission_(std::move(admission)), idle_(idle) {}

bool ServiceDelegate::shouldAcceptNewConnection(ipc::Connection& connection) {
  connection.setPeerCheck(admission_);
  connection.setExportedInterface(EngineXPC::makeInterface());
  connection.setExportedObject(EngineXPC::exportedObject(service_));
  // The handler keeps only a weak reference to the service, so a close after the service is gone
  // still tells the idle tracker and skips the service.
  connection.setInvalidationHandler(
      [service = std::weak_ptr<EngineService>(service_), id = connection.id(), idle = idle_] {
        if (idle != nullptr) idle->connectionClosed();
        if (const auto alive = service.lock()) alive->connectionClosed(id);
      });
  if (idle_ != nullptr) idle_->connectionOpened();
  return true;
}

}  // namespace quorvel
