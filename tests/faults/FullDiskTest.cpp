// A full disc under "@SSN": the record line is in the production record file whole or not
// at all. A file-size limit stands for the full disc without root: in a child process,
// with SIGXFSZ ignored, a write stops short at the limit and the next one fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "common/FileDescriptor.h"
#include "tests/faults/FaultRig.h"

namespace {

using namespace zv::faulttest;

const std::string kLine = "@SSN00012345 Line A;lot 1";
const std::string kRecord = "\"\",\"\",\"Line A\",\"00012345\",\"\",\"lot 1\",\"2024/03/14,13:05\"\r\n";

// In the child: "@SSN" with room for `room` more bytes in the file, then again without a
// limit. Writes both outcomes ("" for success), each ended by a line feed, to `out`.
[[noreturn]] void SerialNumbersInChild(const std::string& folder, rlim_t room, int out) {
    if (::chdir(folder.c_str()) != 0) ::_exit(3);
    ::signal(SIGXFSZ, SIG_IGN);
    zv::SetLocalTimeSource(FixedTime);
    zv::test::PtyStation pty;
    Tsiocom port;
    Link link;
    link.FTimeoutMs = 500;
    port.Open(pty.Path(), 38400, 0, 290, false);
    TPrikaz worker(port, link);

    std::string outcomes;
    auto run = [&] {
        try {
            worker.ExecuteLine(kLine);
            outcomes += "\n";
        } catch (const zv::Error& e) {
            outcomes += std::string(e.what()) + "\n";
        }
    };
    struct stat st {};
    if (::stat("rexa01.prn", &st) != 0) ::_exit(4);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(5);
    const rlimit full = limit;
    limit.rlim_cur = static_cast<rlim_t>(st.st_size) + room;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(6);
    run();
    if (::setrlimit(RLIMIT_FSIZE, &full) != 0) ::_exit(7);
    run();

    const char* p = outcomes.data();
    std::size_t left = outcomes.size();
    while (left > 0) {
        const ssize_t w = ::write(out, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ::_exit(8);
        p += w;
        left -= static_cast<std::size_t>(w);
    }
    ::_exit(0);
}

TEST(FullDisk, ARecordThatDoesNotFitLeavesNoFragment) {
    TempDir dir;
    const std::string older = "\"\",\"\",\"Line A\",\"00000001\",\"\",\"\",\"2024/03/14,12:00\"\r\n";
    const std::string record = dir.Write("rexa01.prn", older);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    zv::FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) SerialNumbersInChild(dir.Path().string(), 20, writeEnd.Get());
    writeEnd.Reset();

    std::string outcomes;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(readEnd.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        outcomes.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    // The first record stopped at the limit and failed; the file was cut back, so that
    // the second one follows the older line directly.
    EXPECT_EQ(outcomes, msg::NelzeZapsatRekord + "\n\n");
    std::ifstream in(record, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, older + kRecord);
}

}  // namespace
