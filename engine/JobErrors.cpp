/*
 * Keeps a job's error text bounded. It puts each new entry in front and, once the bound would be
 * passed, keeps only the newest whole entries before a trailing mark; the sizes list tells where
 * the entries end.
 */
#include "engine/JobErrors.h"

#include "common/Messages.h"

namespace zv {

void AddErrorEntry(std::string& text, std::vector<std::size_t>& sizes, std::string_view entry) {
    const std::string& mark = msg::VynechanoStarsich;
    std::size_t tracked = 0;
    for (const std::size_t n : sizes) tracked += n;
    // The text already ends in the mark from an earlier cut exactly when its length is the tracked
    // entries plus the mark. In that case the mark stays, and every later entry takes the cutting
    // path.
    const bool cut = !sizes.empty() && text.size() == tracked + mark.size() && text.ends_with(mark);
    // Text changed elsewhere no longer matches the sizes, so all of it counts as one entry.
    if (!cut && text.size() != tracked) {
        sizes.clear();
        if (!text.empty()) sizes.push_back(text.size());
        tracked = text.size();
    }

    const std::size_t first = entry.size() + 1;
    std::string next;
    if (!cut && first + tracked <= kMaxErrorText) {
        next.reserve(first + tracked);
        next.append(entry).append(" ").append(text);
        sizes.insert(sizes.begin(), first);
        text = std::move(next);
        return;
    }

    // The newest entries that fit in front of the mark, whole.
    const std::size_t room = kMaxErrorText - mark.size();
    if (first > room) {
        // Room - 1 bytes of the entry plus the blank fill the room exactly, which is the single
        // size recorded.
        next.assign(entry.substr(0, room - 1)).append(" ").append(mark);
        sizes.assign(1, room);
        text = std::move(next);
        return;
    }
    std::size_t kept = first, k = 0;
    while (k < sizes.size() && kept + sizes[k] <= room) kept += sizes[k++];
    next.reserve(kept + mark.size());
    next.append(entry).append(" ").append(text, 0, kept - first).append(mark);
    sizes.resize(k);
    sizes.insert(sizes.begin(), first);
    text = std::move(next);
}

}  // namespace zv
