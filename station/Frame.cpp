/*
 * Builds the station's SD1 and SD2 frames with their byte-sum check, computes the download blocks'
 * CRC-16, and finds SD2 requests in a byte stream. FrameReader appends incoming bytes to a deque,
 * and Next checks the front with CheckAt. Bytes that cannot start a frame are dropped, and each
 * frame found is handed out with its stream position, which FBase keeps by counting every byte
 * dropped.
 */
#include "station/Frame.h"

#include <stdexcept>

namespace zv::station {

std::uint8_t Fcs(const std::uint8_t* bytes, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

std::vector<std::uint8_t> BuildSd2(std::uint8_t da, std::uint8_t sa, std::uint8_t fc, std::string_view data) {
    // Past 252 data bytes, LE (data plus 3) would exceed 255 and no longer fit its one byte.
    if (data.size() > kMaxSd2Data) throw std::length_error("SD2 data longer than 252 bytes");
    const auto le = static_cast<std::uint8_t>(data.size() + 3);
    std::vector<std::uint8_t> frame;
    frame.reserve(data.size() + 9);
    for (std::uint8_t b : {kSd2, le, le, kSd2, da, sa, fc}) frame.push_back(b);
    for (char c : data) frame.push_back(static_cast<std::uint8_t>(c));
    // The sum covers the LE bytes from index 4 on: DA SA FC and the data, for example 3 + 2 = 5
    // bytes for two data bytes.
    frame.push_back(Fcs(frame.data() + 4, le));
    frame.push_back(kEnd);
    return frame;
}

std::vector<std::uint8_t> BuildSd1(std::uint8_t da, std::uint8_t sa, std::uint8_t fc) {
    std::vector<std::uint8_t> frame{kSd1, da, sa, fc, 0, kEnd};
    // Only DA SA FC are summed; the start byte stays outside the check.
    frame[4] = Fcs(frame.data() + 1, 3);
    return frame;
}

std::uint16_t BlockCrc(const std::uint8_t* bytes, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each byte enters the top of the register, and each of the eight shifts feeds in the
        // polynomial when the bit shifted out was set.
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc =
                (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0xB599) : static_cast<std::uint16_t>(crc << 1);
    }
    return crc;
}

void FrameReader::Push(const std::uint8_t* bytes, std::size_t n) { FBuf.insert(FBuf.end(), bytes, bytes + n); }

FrameReader::Check FrameReader::CheckAt(std::size_t offset, std::size_t& length) const {
    const std::size_t avail = FBuf.size() - offset;
    if (avail < 1) return Check::NeedMore;
    if (FBuf[offset] != kSd2) return Check::Bad;
    if (avail < 4) return Check::NeedMore;
    const std::size_t le = FBuf[offset + 1];
    // An LE below 3 cannot hold DA SA FC.
    if (FBuf[offset + 2] != le || FBuf[offset + 3] != kSd2 || le < 3) return Check::Bad;
    // A whole frame is LE plus six bytes (start, LE, LE, start, FCS, end), so LE 5 needs 11 bytes.
    if (avail < le + 6) return Check::NeedMore;
    unsigned sum = 0;
    for (std::size_t i = 0; i < le; ++i) sum += FBuf[offset + 4 + i];
    if (FBuf[offset + 4 + le] != (sum & 0xFF) || FBuf[offset + 5 + le] != kEnd) return Check::Bad;
    length = le + 6;
    return Check::Valid;
}

void FrameReader::Drop(std::size_t n) {
    FBuf.erase(FBuf.begin(), FBuf.begin() + static_cast<std::ptrdiff_t>(n));
    FBase += n;
}

std::optional<Sd2Frame> FrameReader::Next() {
    while (!FBuf.empty()) {
        std::size_t length = 0;
        const Check check = CheckAt(0, length);
        if (check == Check::Bad) {
            Drop(1);
            ++FSkipped;
            continue;
        }
        if (check == Check::NeedMore) {
            // The front may be a stray start byte: take a complete frame behind it.
            std::size_t found = 0;
            // The search starts at offset 1. The matching CheckAt call leaves length set, and the
            // frame taken below uses it after the Drop moves that frame to the front.
            for (std::size_t off = 1; off < FBuf.size(); ++off) {
                if (CheckAt(off, length) == Check::Valid) {
                    found = off;
                    break;
                }
            }
            if (found == 0) return std::nullopt;
            Drop(found);
            FSkipped += found;
        }
        Sd2Frame frame;
        frame.start = FBase;
        frame.length = length;
        frame.da = FBuf[4];
        frame.sa = FBuf[5];
        frame.fc = FBuf[6];
        // The data runs from just after FC up to, but not including, the FCS and the end byte.
        frame.data.assign(FBuf.begin() + 7, FBuf.begin() + static_cast<std::ptrdiff_t>(length - 2));
        Drop(length);
        return frame;
    }
    return std::nullopt;
}

}  // namespace zv::station
