// SHA-256 on Windows through the system's CNG provider (bcrypt.dll), which every Windows
// since Vista has: no library of our own to ship.
#include <windows.h>
// after windows.h, which it needs
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "common/Error.h"
#include "common/Hex.h"
#include "common/Sha256.h"

namespace zv {

namespace {

// The provider is opened once and kept: opening it is the costly part.
BCRYPT_ALG_HANDLE Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        return BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 ? h : nullptr;
    }();
    return provider;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    std::array<unsigned char, 32> digest{};
    BCRYPT_HASH_HANDLE hash = nullptr;
    const BCRYPT_ALG_HANDLE provider = Provider();
    bool ok = provider != nullptr && BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
    while (ok && !bytes.empty()) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
        ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0) >= 0;
        bytes.remove_prefix(piece);
    }
    ok = ok && BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0) >= 0;
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (!ok) throw zv::Error("SHA-256: BCrypt");
    // Lower case, as sha256sum prints it, so that the two compare as text.
    return LowerHex(digest.data(), digest.size());
}

}  // namespace zv
