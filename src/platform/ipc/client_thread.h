#pragma once

#include <asio/io_context.hpp>

namespace quorvel::ipc {

// The process's IPC thread ("quorvel.ipc"), which runs every client connection: their replies,
// error handlers and interruption and invalidation handlers. Started on first use and kept for
// the life of the process.
asio::io_context& clientIoContext();

}  // namespace quorvel::ipc
