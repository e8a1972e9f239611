#include "common/Sha256.h"

#include <gcrypt.h>

#include <array>

namespace zv {

namespace {

// libgcrypt wants its version checked once before first use; a static's initialisation
// is the once that threads agree on.
bool InitialiseOnce() {
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    InitialiseOnce();
    std::array<unsigned char, 32> digest{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
    // Lower case, as sha256sum prints it, so that the two compare as text.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char b : digest) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

}  // namespace zv
