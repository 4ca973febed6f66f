#pragma once
// Child processes, and a virtual X server (Xvfb) of their own, for the tests
// and benchmarks that run the built program as a user does. Every wait here
// ends on what it waits for (the process's exit, the server's ready line) or
// at its limit.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace support {

// The program's full path, looked up on PATH.
std::optional<std::string> find_program(const std::string& name);

// This process's environment, as it is.
std::vector<std::string> environment();

// This process's environment without the variables that would point SDL
// elsewhere, and with DISPLAY set to `display` unless it is empty.
std::vector<std::string> environment_with(const std::string& display);

// A child process, ended (SIGKILL) and reaped if still running at the end.
class Child {
public:
    // `output`: the file its stdout and stderr go to (empty: this process's).
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const std::filesystem::path& output = {});
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          const posix_spawn_file_actions_t* actions);
    // A child this process forked itself to run code of its own; `what`
    // says what it does, for the message when it does not end.
    Child(pid_t forked, std::string what);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void signal(int sig) const;
    // The exit status (128 + the signal when a signal ended it) once it has
    // ended within `limit`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit);
    bool running();
    // The exit status once it has ended within `limit`. Past the limit it is
    // ended (SIGKILL), and std::runtime_error names the command that hung:
    // a test fails saying so instead of waiting for ever.
    int finish(std::chrono::milliseconds limit);
    // The most memory it ever held, in KiB, once it has ended.
    std::optional<long> peak_kib() const { return peak_kib_; }

private:
    void spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const posix_spawn_file_actions_t* actions);

    void reaped(int status, const rusage& usage);

    std::string what_;  // the command line, for messages
    pid_t pid_ = -1;
    int pidfd_ = -1;  // readable once the process has ended
    std::optional<int> status_;
    std::optional<long> peak_kib_;
};

// Xvfb on a display it picks itself, with a black root window. `display()`
// is empty when it could not be started (or is not installed: `installed()`).
class XServer {
public:
    // `fbdir`: a folder where Xvfb keeps its screen as an XWD file; empty:
    // none.
    XServer(int width, int height, const std::filesystem::path& fbdir = {});

    bool installed() const { return installed_; }
    const std::string& display() const { return display_; }
    // Why there is no display, for a skipped test or benchmark; empty when
    // there is one.
    std::string problem() const;

private:
    bool installed_ = false;
    std::optional<Child> server_;
    std::string display_;
};

// Hears writes to one file (inotify), so that a wait for what a program
// writes there ends when it has written it.
class FileWatch {
public:
    // Raises std::runtime_error when the file cannot be watched (it must
    // exist).
    explicit FileWatch(const std::filesystem::path& file);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Waits until the file has been written since the last call (or since
    // the watch began); false when `limit` passed first.
    bool wait_for_write(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};

}  // namespace support
