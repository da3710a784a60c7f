#include "platform/x11/client_ping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/x11/x11_connection.h"
#include "test_window.h"
#include "x11_test_util.h"

namespace quorvel {
namespace {

// A client window that answers pings the way toolkits do: the message back to the root, with
// the event mask its toolkit uses.
class Answerer {
 public:
  explicit Answerer(std::uint32_t answerMask)
      : connection_(std::move(X11Connection::open()).value()), window_(*connection_), mask_(answerMask) {
    const xcb_atom_t ping = connection_->atom("_NET_WM_PING");
    window_.setProperty(connection_->atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &ping);
  }
  xcb_window_t id() const { return window_.id(); }
  // Answers the pings that arrived; how many.
  int answer() {
    int answered = 0;
    xcb_connection_t* c = connection_->get();
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        auto reply = *reinterpret_cast<xcb_client_message_event_t*>(e);
        reply.window = connection_->root();
        xcb_send_event(c, 0, connection_->root(), mask_, reinterpret_cast<const char*>(&reply));
        xcb_flush(c);
        ++answered;
      }
      std::free(e);
    }
    return answered;
  }

 private:
  std::unique_ptr<X11Connection> connection_;
  test::TestWindow window_;
  std::uint32_t mask_;
};

// Every toolkit's answer is heard: Qt's (StructureNotify), GTK's and the EWMH text's
// (SubstructureNotify), each with SubstructureRedirect, which only the window manager can hold.
TEST(ClientPing, HearsTheAnswerOfEveryKindOfClientWithoutWaitingForIt) {
  struct Case {
    const char* name;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {"Qt", XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT},
      {"GTK", XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answerer client(c.mask);
    auto own = std::move(X11Connection::open()).value();
    ASSERT_EQ(ClientPing::target(*own, client.id()), client.id());
    ClientPing ping(*own);
    for (int round = 0; round < 3; ++round) {
      ping.send(client.id());
      EXPECT_FALSE(ping.answered()) << "answered before the client saw the ping";
      ASSERT_TRUE(test::waitUntil([&] { return client.answer() > 0; }));
      EXPECT_TRUE(test::waitUntil([&] { return ping.answered(); }));
    }
  }
}

}  // namespace
}  // namespace quorvel
