/*
 * Runs a program with posix_spawn, with stdin from /dev/null and stdout and stderr on
 * close-on-exec pipes. It then polls both pipes until each reaches end of file, or sends SIGKILL
 * once the time limit passes. After that it reaps the child with wait4 to fill in its status and
 * resource use. SpawnActions and the FileDescriptor members release the file actions and pipe ends
 * on every return.
 */
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/FileDescriptor.h"

extern char** environ;

namespace zv::test {

namespace {

using Clock = std::chrono::steady_clock;

// posix_spawn's file actions, destroyed on every path.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&FActions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &FActions; }

private:
    posix_spawn_file_actions_t FActions;
};

bool Pipe(FileDescriptor& read, FileDescriptor& write) {
    int ends[2];
    // O_CLOEXEC keeps all four pipe ends out of the child; the copies that dup2 makes on 1 and 2
    // do not carry close-on-exec, so the child holds only those.
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    read.Reset(ends[0]);
    write.Reset(ends[1]);
    return true;
}

// The end of a long text, for a message.
std::string Tail(const std::string& text) {
    // A 2500-character text becomes "..." followed by its last 2000 characters; a shorter one is
    // returned whole.
    return text.size() <= 2000 ? text : "..." + text.substr(text.size() - 2000);
}

}  // namespace

std::vector<std::string> ProgramRun::Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // "a\n\nb" gives {"a", "", "b"}, "a\n" gives {"a"}, and "" gives no lines at all.
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

ProgramRun RunProgram(const std::string& path, const std::vector<std::string>& args, const RunOptions& options) {
    ProgramRun run;
    FileDescriptor outRead, outWrite, errRead, errWrite;
    // status stays at its default of -1 here, which marks a program that never ran.
    if (!Pipe(outRead, outWrite) || !Pipe(errRead, errWrite)) {
        run.problem = std::string("pipe: ") + std::strerror(errno);
        return run;
    }

    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.Get(), outWrite.Get(), 1);
    // When errFd is given, no child holds errWrite, so errRead sees end of file at once and
    // run.err stays empty.
    posix_spawn_file_actions_adddup2(actions.Get(), options.errFd >= 0 ? options.errFd : errWrite.Get(), 2);
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, so that number is what goes
    // to strerror.
    const int spawned = ::posix_spawn(&pid, path.c_str(), actions.Get(), nullptr, argv.data(), environ);
    // Only the program holds the write ends now, so that the reads below see it end.
    outWrite.Reset();
    errWrite.Reset();
    if (spawned != 0) {
        run.problem = "posix_spawn " + path + ": " + std::strerror(spawned);
        return run;
    }

    const auto deadline = Clock::now() + options.limit;
    pollfd fds[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
    std::string* into[2] = {&run.out, &run.err};
    // open counts the pipes not yet at end of file; the loop ends when both are done, or with
    // break on the deadline.
    for (int open = 2; open > 0;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds(0)) {
            ::kill(pid, SIGKILL);
            run.problem = path + " did not end within " + std::to_string(options.limit.count()) +
                          " s; stdout so far:\n" + Tail(run.out);
            break;
        }
        // A failed poll, such as one interrupted by a signal, is retried with the time left worked
        // out again.
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Setting a finished pipe's fd to -1 makes poll skip it from then on.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                if (!options.discard) into[i]->append(buffer, static_cast<std::size_t>(n));
                // onOutput gets all of stdout so far, not just the new bytes; with discard set,
                // that text stays empty.
                if (i == 0 && options.onOutput) options.onOutput(pid, run.out);
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) continue;
    // An exit with code 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakResidentKiB = usage.ru_maxrss;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

}  // namespace zv::test
