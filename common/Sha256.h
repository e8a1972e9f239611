#pragma once
// SHA-256 through libgcrypt, behind one function so that no caller sees the library.
#include <string>
#include <string_view>

namespace zv {

// The digest of the bytes in 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace zv
