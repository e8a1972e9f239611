#include "common/Sha256.h"

#include <gcrypt.h>

#include <array>

#include "common/Hex.h"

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
    return LowerHex(digest.data(), digest.size());
}

}  // namespace zv
