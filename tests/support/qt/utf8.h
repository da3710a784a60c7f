#pragma once

#include <QString>

namespace quorvel::test {

// Text written as UTF-8 in a test, as the QString the code under test sees.
inline QString u(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace quorvel::test
