#pragma once

#include <span>
#include <string>

namespace quorvel {

// Joins chunk texts into one dictation.
namespace TextJoiner {

// Drops empty strings and joins the rest with single spaces; strings of spaces are kept.
std::string join(std::span<const std::string> texts);

}  // namespace TextJoiner
}  // namespace quorvel
