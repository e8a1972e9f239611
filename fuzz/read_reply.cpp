// The reply to a read command of "@binget", decoded into the bytes asked for. The first
// input byte gives the piece (1 to 64 bytes), the rest is the reply. A reply is taken
// exactly when it is "=" and two hex digits for every byte asked for, each pair starting
// at or above "0"; otherwise it fails with "Unexpected response:" and the reply, or with
// the conversion error of the first pair that is not hexadecimal.
#include <cstdint>
#include <string>

#include "Check.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "engine/SpecialLines.h"

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int piece = 1 + data[0] % 64;
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);

    // What the reply must give, pair by pair.
    std::string expectedError;
    std::uint8_t expected[64] = {};
    if (reply.empty() || reply[0] != '=') expectedError = zv::msg::UnexpectedResponse + reply;
    for (int k = 0; k < piece && expectedError.empty(); ++k) {
        const std::size_t p = 1 + 2 * static_cast<std::size_t>(k);
        if (p + 1 >= reply.size() || static_cast<unsigned char>(reply[p]) < '0') {
            expectedError = zv::msg::UnexpectedResponse + reply;
        } else if (Digit(reply[p]) < 0 || Digit(reply[p + 1]) < 0) {
            expectedError = zv::msg::NotValidInteger("0x" + reply.substr(p, 2));
        } else {
            expected[k] = static_cast<std::uint8_t>(Digit(reply[p]) * 16 + Digit(reply[p + 1]));
        }
    }

    std::uint8_t bytes[64];
    for (auto& b : bytes) b = 0xA5;
    try {
        zv::DecodeReadReply(reply, piece, bytes);
    } catch (const zv::Error& e) {
        ZV_FUZZ_CHECK(!expectedError.empty());
        ZV_FUZZ_CHECK(std::string(e.what()) == Raised(expectedError));
        return 0;
    }
    ZV_FUZZ_CHECK(expectedError.empty());
    for (int k = 0; k < piece; ++k) ZV_FUZZ_CHECK(bytes[k] == expected[k]);
    for (int k = piece; k < 64; ++k) ZV_FUZZ_CHECK(bytes[k] == 0xA5);  // nothing beyond the piece
    return 0;
}
