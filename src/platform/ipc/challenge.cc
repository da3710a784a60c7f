/*
 * Makes random challenges with getrandom and compares an answer with a challenge in constant time.
 */
#include "platform/ipc/challenge.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/base/posix_error.h"

namespace quorvel::ipc {

Result<Challenge> freshChallenge() {
  Challenge challenge{};
  std::size_t have = 0;
  // getrandom may return fewer bytes than asked, or fail with EINTR, so it is called until the
  // array is full.
  while (have < challenge.size()) {
    const ssize_t n = getrandom(challenge.data() + have, challenge.size() - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixError("getrandom", errno);
    }
    have += static_cast<std::size_t>(n);
  }
  return challenge;
}

bool answers(const Challenge& answer, const Challenge& challenge) {
  std::byte difference{0};
  // Visits every byte and ORs the differences together with no early exit; the result is zero only
  // when all bytes match.
  for (std::size_t i = 0; i < challenge.size(); ++i) difference |= answer[i] ^ challenge[i];
  return difference == std::byte{0};
}

}  // namespace quorvel::ipc
