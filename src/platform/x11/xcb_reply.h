#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quorvel {

struct XcbFree {
  void operator()(void* p) const { std::free(p); }
};

// A reply, event or error that xcb allocated with malloc.
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

using XcbError = XcbReply<xcb_generic_error_t>;

// Waits for the reply of `cookie` through `fn` (an xcb_*_reply function); the error, if any,
// lands in `error`.
template <typename Fn, typename Cookie>
auto xcbReply(xcb_connection_t* c, Fn fn, Cookie cookie, XcbError* error = nullptr) {
  xcb_generic_error_t* e = nullptr;
  auto* reply = fn(c, cookie, &e);
  if (error) error->reset(e); else std::free(e);
  return XcbReply<std::remove_pointer_t<decltype(reply)>>(reply);
}

}  // namespace quorvel
