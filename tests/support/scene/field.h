#pragma once

#include <cstdint>
#include <string>

namespace quorvel::test {

// What the scene dictates into: a program's window that takes the focus, and the text it has
// received so far.
class Field {
 public:
  virtual ~Field() = default;

  // The window the scene gives the focus to.
  virtual std::uint32_t fieldWindow() const = 0;
  // The text as the program last recorded it.
  virtual std::string text() const = 0;
};

}  // namespace quorvel::test
