#pragma once
// Shared by the tests of the real window: child processes, and a virtual X
// server (Xvfb) of their own, started on a free display.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace desktop_test {

inline std::optional<std::string> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const auto end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

// The environment without the variables that would point SDL elsewhere, and
// with DISPLAY set to `display` unless it is empty.
inline std::vector<std::string> environment_with(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
            entry.starts_with("SDL_VIDEODRIVER=") || entry.starts_with("SDL_RENDER_DRIVER="))
            continue;
        env.push_back(entry);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

// A child process, ended (SIGKILL) and reaped if still running at the end.
class Child {
public:
    // `output`: where its stdout and stderr go (empty: this process's).
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::filesystem::path& output = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        spawn(argv, env, &actions);
        posix_spawn_file_actions_destroy(&actions);
    }
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const posix_spawn_file_actions_t* actions) {
        spawn(argv, env, actions);
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int sig) const { ::kill(pid_, sig); }
    // The exit status once it has ended within `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }
    bool running() {
        if (status_) return false;
        return !wait_for_exit(std::chrono::milliseconds(0));
    }

private:
    void spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const posix_spawn_file_actions_t* actions) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Xvfb on a display it picks itself. `display()` is empty when it could not
// be started (or is not installed: `installed()`).
class XServer {
public:
    // `fbdir`: a folder where Xvfb keeps its screen as an XWD file; empty:
    // none.
    XServer(int width, int height, const std::filesystem::path& fbdir = {}) {
        const auto xvfb = find_program("Xvfb");
        if (!xvfb) return;
        installed_ = true;
        // Xvfb writes its display number to the pipe once it is ready.
        int ready[2];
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
        while (::poll(&pfd, 1, 20'000) == 1) {
            char c = 0;
            if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        ::close(ready[0]);
        if (!number.empty()) display_ = ":" + number;
    }

    bool installed() const { return installed_; }
    const std::string& display() const { return display_; }

private:
    bool installed_ = false;
    std::optional<Child> server_;
    std::string display_;
};

}  // namespace desktop_test
