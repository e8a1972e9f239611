/*
 * Adds a full stop unless the message is empty or ends in a byte at or below '.'.
 */
#include "app/ErrorText.h"

namespace zv::app {

std::string ErrorText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message += '.';
    return message;
}

}  // namespace zv::app
