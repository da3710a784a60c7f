// A client for the admission tests: connects to the abstract Unix socket named by argv[1] and
// stays until the other end closes.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(argv[1]);
  if (fd < 0 || length + 1 > sizeof address.sun_path) return 3;
  std::memcpy(address.sun_path + 1, argv[1], length);  // leading NUL: abstract namespace
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) return 4;
  char byte;
  while (::read(fd, &byte, 1) > 0) {
  }
  return 0;
}
