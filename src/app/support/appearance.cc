/*
 * One Appearance per process, made on the first call to current().
 */
#include "app/support/appearance.h"

namespace quorvel {

Appearance& Appearance::current() {
  static Appearance appearance;
  return appearance;
}

}  // namespace quorvel
