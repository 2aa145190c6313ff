/*
 * Runs a program through posix_spawn with its output and error streams redirected into two pipes,
 * reads both to the end, then reaps the child and translates its wait status. An early return
 * leaves `started` false, and the Pipe destructors close whatever is still open.
 */
#include "ChildProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

extern char** environ;

namespace korvane::host::test
{
namespace
{

struct Pipe
{
    // Index 0 is the read end, index 1 the write end; -1 marks an end that is closed.
    int fds[2] { -1, -1 };

    // Close-on-exec keeps these descriptors out of the child; the copies made by dup2 on 1 and 2
    // do stay open there.
    bool open() { return pipe2 (fds, O_CLOEXEC) == 0; }
    void closeEnd (int i)
    {
        if (fds[i] >= 0)
            close (fds[i]);

        fds[i] = -1;
    }
    ~Pipe() { closeEnd (0); closeEnd (1); }
};

/** Reads both pipes until both are closed, so that neither can fill and block the child. */
void drain (int outFd, int errFd, std::string& out, std::string& err)
{
    std::array<pollfd, 2> fds { { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } } };
    std::array<std::string*, 2> sinks { &out, &err };
    int open = 2;

    while (open > 0 && poll (fds.data(), fds.size(), -1) >= 0)
    {
        for (size_t i = 0; i < fds.size(); ++i)
        {
            // Tests for any event, not just POLLIN: a hang-up without data must also reach read,
            // whose 0 ends that stream.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;

            char buffer[4096];
            const auto n = read (fds[i].fd, buffer, sizeof (buffer));

            if (n > 0)
            {
                sinks[i]->append (buffer, static_cast<size_t> (n));
            }
            else
            {
                // poll skips negative descriptors. The descriptor itself is still closed by its
                // Pipe.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

ChildOutcome runChild (const std::string& program, const std::vector<std::string>& args)
{
    ChildOutcome outcome;
    Pipe outPipe, errPipe;

    if (! outPipe.open() || ! errPipe.open())
        return outcome;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outPipe.fds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, errPipe.fds[1], 2);

    // The pointers borrow from `program` and `args`, which outlive the spawn call.
    std::vector<char*> argv;
    argv.push_back (const_cast<char*> (program.c_str()));

    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);

    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // The parent's write ends must go before draining, or the pipes would never report their end.
    outPipe.closeEnd (1);
    errPipe.closeEnd (1);

    if (spawned != 0)
        return outcome;

    outcome.started = true;
    // Reading comes before waiting: a child blocked on a full pipe would never exit.
    drain (outPipe.fds[0], errPipe.fds[0], outcome.out, outcome.err);

    int status = 0;

    while (waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    // WEXITSTATUS has a meaning only after a normal exit, so a signal yields -1.
    outcome.exitedNormally = WIFEXITED (status);
    outcome.exitCode = outcome.exitedNormally ? WEXITSTATUS (status) : -1;
    return outcome;
}

} // namespace korvane::host::test
