// Script files: read whole, split into lines, each line run in turn; a failure inside a
// file is recorded with the file's name and the line's index and ends that file only, an
// include beyond the limit the whole job.
#include "engine/ScriptFile.h"

#include <cstdint>
#include <exception>

#include "common/Cp1250.h"
#include "common/Error.h"
#include "common/Messages.h"
#include "common/SystemFile.h"
#include "engine/JobErrors.h"
#include "engine/Prikazy.h"

namespace zv {

namespace {

// The lines as views into the text: a big download file is held once, as its bytes,
// and not a second time as a list of strings.
std::vector<std::string_view> SplitScriptLineViews(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);

    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

}  // namespace

std::vector<std::string> SplitScriptLines(std::string_view text) {
    const std::vector<std::string_view> views = SplitScriptLineViews(text);
    return std::vector<std::string>(views.begin(), views.end());
}

std::string ScriptNameToPath(const std::string& cp1250Name) { return Cp1250ToUtf8(cp1250Name); }

}  // namespace zv

namespace {

// The whole file as bytes; closed again before anything of it runs.
std::string ReadWholeFile(const std::string& name) {
    // Only a regular file is a script: a FIFO without a writer would hold the worker in
    // its open for ever, where no stop reaches it, and a device such as /dev/zero would
    // never end.
    zv::sys::File file;
    if (!file.Open(zv::ScriptNameToPath(name), zv::sys::Access::Read, zv::sys::Accept::Regular))
        throw zv::Error(zv::msg::CannotOpenFile(name));
    const std::int64_t size = file.Size();
    if (size < 0) throw zv::Error(zv::msg::CannotOpenFile(name));

    // Read into a buffer of the file's size, so that a big file is not copied while it
    // grows; a file that grows meanwhile is read on to its end.
    std::string content(static_cast<std::size_t>(size), '\0');
    std::int64_t n = file.Read(content.data(), content.size());
    if (n < 0) throw zv::Error(zv::msg::CannotOpenFile(name));
    std::size_t used = static_cast<std::size_t>(n);
    // Past the expected size, into a buffer of its own: the end of the file is seen there
    // without growing (and copying) the full buffer.
    char more[8192];
    while (used == content.size()) {
        n = file.Read(more, sizeof more);
        if (n < 0) throw zv::Error(zv::msg::CannotOpenFile(name));
        if (n == 0) break;
        content.append(more, static_cast<std::size_t>(n));
        used = content.size();
    }
    content.resize(used);
    return content;
}

}  // namespace

void TPrikaz::ExecuteFile(const std::string& name) { RunFile(name, FFileDepth + 1); }

void TPrikaz::RunFile(const std::string& name, int depth) {
    struct DepthGuard {
        int& FDepth;
        int FSaved;
        ~DepthGuard() { FDepth = FSaved; }
    } guard{FFileDepth, FFileDepth};
    FFileDepth = depth;

    std::size_t index = 0;
    auto entry = [&](const char* why) {
        return zv::msg::SouborPrefix + name + zv::msg::RadekPrefix + std::to_string(index) + zv::msg::IndexSeparator +
               why;
    };
    try {
        const std::string text = ReadWholeFile(name);
        const std::vector<std::string_view> lines = zv::SplitScriptLineViews(text);
        const RunningFile running(*this, text);
        FLinesTotal += static_cast<std::int32_t>(lines.size());
        for (; index < lines.size(); ++index) {
            if (FStop) throw zv::Error(zv::msg::Zastaven);
            ExecuteLine(lines[index]);
            ++FLinesDone;
        }
    } catch (const zv::JobAbort&) {
        throw;  // its entry is made; no file on the way out adds to it
    } catch (const zv::IncludeTooDeep& e) {
        // The including files would only include again and fail again: the job ends here.
        throw zv::JobAbort(entry(e.what()));
    } catch (const std::exception& e) {
        AddError(entry(e.what()));
    }
}
