/*
 * Names the exception being handled by rethrowing it and catching it by type.
 */
#include "platform/base/exception_text.h"

#include <exception>
#include <new>

namespace quorvel {

std::string currentExceptionText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace quorvel
