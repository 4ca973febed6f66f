/*
 * Starts child processes with posix_spawn, waits for them under a time limit, and builds a virtual
 * X server and a file watch beside them. A Child has a pid from spawn() or from its caller's fork,
 * and status_ stays empty until wait_for_exit() reaps it, which running() and finish() both go
 * through. Once status_ is set, the pid is neither signalled nor waited for again, since the
 * system may reuse it. XServer keeps its server as a Child, so the server ends with it.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace support {

std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // For "/usr/bin:/bin" (13 characters) the first pass takes 0 to 8, the second 9 to 13, and
    // start = 14 ends the loop. The <= lets an empty last entry be tried too; an empty entry
    // leaves the bare name, looked up in the current directory.
    for (std::size_t start = 0; start <= dirs.size();) {
        const auto end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

std::vector<std::string> environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    return env;
}

std::vector<std::string> environment_with(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
            entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("SDL_RENDER_DRIVER="))
            continue;
        env.push_back(entry);
    }
    // Added after the old entry was filtered out, so the child sees one DISPLAY at most.
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Runs after the open, since it copies what descriptor 1 is by then. Sharing one open file
        // also means sharing one offset, so stdout and stderr do not overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    spawn(argv, env, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const posix_spawn_file_actions_t* actions) {
    spawn(argv, env, actions);
}

// A failed fork's -1 may be passed in: started() is then false and finish() throws.
Child::Child(pid_t forked, std::string what) : what_(std::move(what)), pid_(forked) {
    if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

Child::~Child() {
    // A child already reaped is left alone. Otherwise the wait after the kill keeps it from
    // staying behind as a zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
}

void Child::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const posix_spawn_file_actions_t* actions) {
    for (const auto& a : argv) what_ += (what_.empty() ? "" : " ") + a;
    std::vector<char*> args;
    // The pointers borrow from argv and env, which outlive the call; both arrays must end in a
    // null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] has to be a path, such as find_program()
    // returns.
    if (posix_spawn(&pid_, args[0], actions, nullptr, args.data(), envp.data()) != 0) {
        pid_ = -1;
        return;
    }
    // Not reaped yet, so the id is still this child's. (The system call
    // itself: this glibc's declaration of the wrapper is not C++-safe.)
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

void Child::signal(int sig) const {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> Child::wait_for_exit(std::chrono::milliseconds limit) {
    // A second call gets the stored status, and a child that never started gives nullopt without
    // waiting.
    if (status_ || pid_ <= 0) return status_;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        struct rusage usage {};
        // Asked before the time left is checked, so a limit of 0 still notices a child that has
        // ended; running() relies on this. wait4 also reports this one child's resource use.
        if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
            reaped(status, usage);
            return status_;
        }
        // Rounded up: with 0.4 ms left, rounding down would give 0 and end the wait before its
        // limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (pidfd_ < 0) {
            // No pidfd (a kernel before 5.3): the plain, blocking wait is the
            // only one that ends on the exit itself.
            ::wait4(pid_, &status, 0, &usage);
            reaped(status, usage);
            return status_;
        }
        pollfd p{pidfd_, POLLIN, 0};
        // Readable, timed out or interrupted, the loop goes round to wait4, and the time left is
        // taken from the fixed end point, so interruptions do not lengthen the wait.
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return std::nullopt;
    }
}

bool Child::running() { return started() && !wait_for_exit(std::chrono::milliseconds(0)); }

int Child::finish(std::chrono::milliseconds limit) {
    if (!started()) throw std::runtime_error("cannot start " + what_);
    if (const auto status = wait_for_exit(limit)) return *status;
    signal(SIGKILL);
    // Reaps the killed child, so that the destructor finds status_ set.
    wait_for_exit(std::chrono::seconds(10));
    std::ostringstream message;
    message << what_ << " did not end within " << std::chrono::duration<double>(limit).count() << " s and was killed";
    throw std::runtime_error(message.str());
}

void Child::reaped(int status, const rusage& usage) {
    // An exit with code 3 gives 3; an end by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    peak_kib_ = usage.ru_maxrss;
}

XServer::XServer(int width, int height, const std::filesystem::path& fbdir) {
    const auto xvfb = find_program("Xvfb");
    if (!xvfb) return;
    installed_ = true;
    // Xvfb writes its display number to the pipe once it is ready.
    int ready[2];
    // The pipe is made without close-on-exec, so its write end keeps its number in Xvfb, where
    // -displayfd names it.
    if (::pipe(ready) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{*xvfb, "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                  std::to_string(width) + "x" + std::to_string(height) + "x24",
                                  "-nolisten", "tcp", "-br"};
    if (!fbdir.empty()) {
        argv.push_back("-fbdir");
        argv.push_back(fbdir.string());
    }
    server_.emplace(argv, environment_with(""), &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    std::string number;
    pollfd pfd{ready[0], POLLIN, 0};
    // The parent's write end is closed by now, so if Xvfb dies early, read returns 0 and the loop
    // ends. The output "99" and a newline gives the display ":99".
    while (::poll(&pfd, 1, 20'000) == 1) {
        char c = 0;
        if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
}

std::string XServer::problem() const {
    if (!installed_) return "Xvfb is not installed (tools/setup.sh installs the package xvfb)";
    if (display_.empty()) return "Xvfb did not start";
    return {};
}

FileWatch::FileWatch(const std::filesystem::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, file.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot watch " + file.string());
    }
}

FileWatch::~FileWatch() { ::close(fd_); }

bool FileWatch::wait_for_write(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        alignas(inotify_event) char events[4096];
        // Read before any poll, so writes queued since the last call answer at once. The
        // descriptor is non-blocking, so an empty queue makes read fail instead of hanging.
        if (::read(fd_, events, sizeof events) > 0) {
            // Everything queued: one call answers for all the writes so far.
            while (::read(fd_, events, sizeof events) > 0) {
            }
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
}

}  // namespace support
