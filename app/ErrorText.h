#pragma once
// How both front ends show an error message.
#include <string>

namespace zv::app {

// The CP1250 message as shown: a "." is appended unless the message is empty or ends in
// "." or a character with a lower code ("!", a blank).
std::string ErrorText(std::string message);

}  // namespace zv::app
