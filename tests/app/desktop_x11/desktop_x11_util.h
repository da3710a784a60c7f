#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/x11/window_properties.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel::test {

// A field program's file: its text as it last wrote it.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the window with the focus belongs to the process `pid`.
inline bool focusIsOnProcess(X11Connection& connection, pid_t pid) {
  xcb_connection_t* c = connection.get();
  auto focus = xcbReply(c, xcb_get_input_focus_reply, xcb_get_input_focus(c));
  const auto client = focus ? clientWindowFor(connection, focus->focus) : std::nullopt;
  return client && readWindowFacts(connection, *client).pid == pid;
}

}  // namespace quorvel::test
