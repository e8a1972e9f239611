#pragma once
// Read-back of what a download set: the bytes of a job's "S2" records kept as compact runs
// of consecutive addresses, and the pieces in which they are read back and compared.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zv {

class ImageRuns {
public:
    // One piece to read back: its first address and its bytes as they were sent.
    using Piece = std::function<void(std::int64_t address, const std::uint8_t* bytes, std::size_t n)>;

    ImageRuns() = default;
    ImageRuns(const ImageRuns&) = delete;  // FLast points into FRuns
    ImageRuns& operator=(const ImageRuns&) = delete;

    // Sets n bytes from `address` on. A byte set before keeps the later value.
    void Add(std::int64_t address, const std::uint8_t* bytes, std::size_t n);
    void Clear();
    bool Empty() const { return FRuns.empty(); }
    // How many bytes are set in [from, to).
    std::uint64_t CountIn(std::int64_t from, std::int64_t to) const;
    // The bytes set in [from, to), in address order, in pieces of at most `maxPiece`
    // (1 to 64) bytes. Runs that touch read as one, and each run's pieces start at its
    // first byte, so that nothing outside what was set is ever read. `piece` may raise,
    // which ends the walk.
    void ForEachPiece(std::int64_t from, std::int64_t to, std::size_t maxPiece, const Piece& piece) const;

private:
    using Runs = std::map<std::int64_t, std::vector<std::uint8_t>>;
    static std::int64_t End(Runs::const_iterator run) {
        return run->first + static_cast<std::int64_t>(run->second.size());
    }

    // By first address; no two overlap, touching ones may stay apart (a record that ends
    // where a later-set run begins does not copy that run, and a run is at most 1 MiB).
    Runs FRuns;
    // The run the last Add ended in: a record usually continues it, which then costs an
    // append and no look-up.
    Runs::iterator FLast = FRuns.end();
};

}  // namespace zv
