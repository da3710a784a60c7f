// A client for the admission tests: maps the file argv[2] (when given) executable, as a loaded
// library is, connects to the abstract Unix socket named by argv[1] and stays until the other
// end closes.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  if (argc == 3) {
    const int library = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (library < 0 || ::fstat(library, &st) != 0 || st.st_size == 0 ||
        ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_EXEC, MAP_PRIVATE, library, 0) == MAP_FAILED) {
      return 5;
    }
    ::close(library);
  }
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
