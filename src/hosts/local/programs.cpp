#include "hosts/local/programs.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hosts/local/open_file.hpp"
#include "platform/errors.hpp"

extern char** environ;

namespace hosts::local {
namespace {

std::string command_line(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& a : argv) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

// Starts `argv` with stdin and stderr on /dev/null and stdout on `out_fd`
// (or /dev/null when it is -1). Returns the pid or -1 with errno set.
pid_t spawn(const std::vector<std::string>& argv, int out_fd, int close_fd) {
    if (argv.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child must not inherit a signal mask or ignored signals of ours.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

}  // namespace

SystemPrograms::~SystemPrograms() { reap(); }

std::optional<std::string> SystemPrograms::output_of(const std::vector<std::string>& argv,
                                                     std::chrono::milliseconds timeout) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    OpenFile read_end(fds[0]);
    OpenFile write_end(fds[1]);
    const pid_t pid = spawn(argv, write_end.fd(), read_end.fd());
    write_end.reset();
    if (pid < 0) return std::nullopt;

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timed_out = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{read_end.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timed_out = ready == 0;
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(read_end.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        if (output.size() > (1U << 20)) {
            timed_out = true;  // a query never says this much: treat as broken
            break;
        }
    }
    if (timed_out) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

bool SystemPrograms::start(const std::vector<std::string>& argv) {
    reap();
    const pid_t pid = spawn(argv, -1, -1);
    if (pid < 0) {
        throw platform::Error("Cannot start " + command_line(argv) + ": " + std::strerror(errno));
    }
    std::lock_guard lock(mutex_);
    children_.push_back(Child{pid, argv.front()});
    return true;
}

void SystemPrograms::reap() {
    std::lock_guard lock(mutex_);
    std::erase_if(children_, [this](const Child& child) {
        int status = 0;
        const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
        if (done == 0) return false;
        if (done == child.pid && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            log_.warning(child.name + " ended with exit status " + std::to_string(WEXITSTATUS(status)));
        } else if (done == child.pid && WIFSIGNALED(status)) {
            log_.warning(child.name + " ended by signal " + std::to_string(WTERMSIG(status)));
        }
        return true;
    });
}


}  // namespace hosts::local
