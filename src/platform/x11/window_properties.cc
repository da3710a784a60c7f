/*
 * Finds the client window for a focused X window by walking the tree up, then breadth-first down.
 * It then reads the client's identifying properties: the GTK application id, the two WM_CLASS
 * strings, and a pid, trying XRes first and then _NET_WM_PID. Every property read is capped in
 * size, and a failed request reads as unset.
 */
#include "platform/x11/window_properties.h"

#include <xcb/res.h>

#include <deque>
#include <vector>

#include "platform/x11/x11_connection.h"
#include "platform/x11/xcb_reply.h"

namespace quorvel {

namespace {

// 1024 words of 4 bytes each is 4 KiB. A longer value arrives truncated.
constexpr std::uint32_t kMaxPropertyWords = 1024;  // 4 KiB: longer names are not names

XcbReply<xcb_get_property_reply_t> property(X11Connection& conn, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
  // An unresolved atom is treated as absent without sending a request.
  if (name == XCB_ATOM_NONE) return nullptr;
  xcb_connection_t* c = conn.get();
  return xcbReply(c, xcb_get_property_reply, xcb_get_property(c, 0, w, name, type, 0, kMaxPropertyWords));
}

bool hasProperty(X11Connection& conn, xcb_window_t w, xcb_atom_t name) {
  auto reply = property(conn, w, name, XCB_GET_PROPERTY_TYPE_ANY);
  return reply && reply->type != XCB_ATOM_NONE;
}

std::optional<std::string> stringProperty(X11Connection& conn, xcb_window_t w, xcb_atom_t name) {
  auto reply = property(conn, w, name, XCB_GET_PROPERTY_TYPE_ANY);
  // Only 8-bit data counts as a string, and an empty value counts as unset.
  if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return std::nullopt;
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  std::string value(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  if (value.empty()) return std::nullopt;
  return value;
}

struct Tree {
  xcb_window_t parent = XCB_NONE;
  std::vector<xcb_window_t> children;
};

std::optional<Tree> queryTree(X11Connection& conn, xcb_window_t w) {
  xcb_connection_t* c = conn.get();
  auto reply = xcbReply(c, xcb_query_tree_reply, xcb_query_tree(c, w));
  if (!reply) return std::nullopt;
  const xcb_window_t* kids = xcb_query_tree_children(reply.get());
  return Tree{reply->parent, std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(reply.get()))};
}

std::optional<pid_t> clientPid(X11Connection& conn, xcb_window_t w) {
  xcb_connection_t* c = conn.get();
  // XRes reports the pid as the server sees the client, so it is tried before the window's own
  // claim.
  if (conn.extensionOpcode(&xcb_res_id)) {
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto reply = xcbReply(c, xcb_res_query_client_ids_reply, xcb_res_query_client_ids(c, 1, &spec));
    if (reply) {
      for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        // Only a local-pid value exactly one word long is accepted.
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) == 1) {
          const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
          if (pid > 0) return static_cast<pid_t>(pid);
        }
      }
    }
  }
  auto reply = property(conn, w, conn.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4) {
    const std::uint32_t pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value must fit a positive 32-bit pid_t.
    if (pid > 0 && pid <= 0x7fffffff) return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

}  // namespace

std::optional<xcb_window_t> clientWindowFor(X11Connection& conn, xcb_window_t focus) {
  // The pointer-root focus, no focus, or the root itself has no client.
  if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == conn.root()) return std::nullopt;
  const xcb_atom_t wmState = conn.atom("WM_STATE");
  std::optional<xcb_window_t> named;
  xcb_window_t top = focus;
  for (xcb_window_t w = focus; w != XCB_NONE && w != conn.root();) {
    // Going up, the first window marked WM_STATE is the client. The lowest one naming a class is
    // remembered for when no window manager marks any.
    if (hasProperty(conn, w, wmState)) return w;
    if (!named && hasProperty(conn, w, XCB_ATOM_WM_CLASS)) named = w;
    auto tree = queryTree(conn, w);
    // A window that disappeared mid-walk yields none.
    if (!tree) return std::nullopt;
    top = w;
    w = tree->parent;
  }
  // A window manager's frame: the client is below it.
  std::deque<xcb_window_t> queue{top};
  // The downward search stops after 256 windows.
  for (int visited = 0; !queue.empty() && visited < 256; ++visited) {
    const xcb_window_t w = queue.front();
    queue.pop_front();
    // `top` is excluded because the upward walk already checked it.
    if (w != top && hasProperty(conn, w, wmState)) return w;
    if (auto tree = queryTree(conn, w)) queue.insert(queue.end(), tree->children.begin(), tree->children.end());
  }
  return named ? named : std::optional<xcb_window_t>(top);
}

WindowFacts readWindowFacts(X11Connection& conn, xcb_window_t window) {
  WindowFacts facts;
  // An unset property is stored as an empty string, not left empty.
  facts.gtkApplicationId = stringProperty(conn, window, conn.atom("_GTK_APPLICATION_ID")).value_or("");
  if (auto wmClass = stringProperty(conn, window, XCB_ATOM_WM_CLASS)) {
    // Two NUL-terminated strings: instance, then class.
    const std::size_t split = wmClass->find('\0');
    std::string instance = wmClass->substr(0, split);
    std::string klass = split == std::string::npos ? std::string() : wmClass->substr(split + 1);
    if (auto end = klass.find('\0'); end != std::string::npos) klass.resize(end);
    facts.wmClassInstance = std::move(instance);
    facts.wmClassClass = std::move(klass);
  }
  // The pid becomes 0 when neither XRes nor _NET_WM_PID supplies one.
  facts.pid = clientPid(conn, window).value_or(0);
  return facts;
}

}  // namespace quorvel
