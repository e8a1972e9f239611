#pragma once
// How failures end script files and jobs, and the job's error text that collects them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/Error.h"

namespace zv {

// An include beyond the limit of open script files. It is a fault of the script's
// structure, not of one line: the file that tried the include names itself and the line,
// and then the whole job ends.
class IncludeTooDeep : public Error {
public:
    using Error::Error;
};

// A failure that ends the whole job at once. Its message is already the complete entry
// for the job's error text, so every script file lets it pass without adding to it.
class JobAbort : public Error {
public:
    using Error::Error;
};

inline constexpr std::size_t kMaxErrorText = 64 * 1024;

// Puts `entry` and one blank in front of `text`, a job's error text, which lists failures
// newest first. `sizes` holds the sizes of the text's entries, blank included, newest
// first; text it does not account for (written from elsewhere) counts as one entry. Past
// kMaxErrorText bytes the oldest entries are dropped and the text ends with " …"; an entry
// that would not fit even alone keeps its beginning.
void AddErrorEntry(std::string& text, std::vector<std::size_t>& sizes, std::string_view entry);

}  // namespace zv
