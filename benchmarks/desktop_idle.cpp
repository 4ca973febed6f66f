// The desktop window at rest: the CPU the program uses over 10 s of the main
// menu with nothing happening, on a virtual X server (Xvfb) started here, and
// the window process's peak memory by then.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "support/measure.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<std::string> find_program(const std::string& name) {
    std::stringstream dirs(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// A child process, killed and reaped at the end if still running.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
          posix_spawn_file_actions_t* actions) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(50ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

double peak_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

std::vector<std::string> environment_with_display(const std::string& display) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") || entry.starts_with("SDL_VIDEODRIVER="))
            continue;
        env.push_back(entry);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    return env;
}

void BM_IdleMainMenu(benchmark::State& state) {
    const auto xvfb = find_program("Xvfb");
    if (!xvfb) {
        state.SkipWithError("Xvfb is not installed (tools/setup.sh installs xvfb)");
        return;
    }
    std::string scratch_pattern = (fs::temp_directory_path() / "emberleaf-bench-idle-XXXXXX").string();
    if (::mkdtemp(scratch_pattern.data()) == nullptr) std::abort();
    const fs::path scratch = scratch_pattern;

    double cpu_pct = 0.0;
    double window_peak = 0.0;
    for (auto _ : state) {
        int ready[2];
        if (::pipe(ready) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        Child server({*xvfb, "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                      "tcp"},
                     environment_with_display(""), &actions);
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
        if (number.empty()) {
            state.SkipWithError("Xvfb did not start");
            break;
        }

        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        // Straight into the main scene: its start sequence ends after 12 s.
        Child app({(fs::path(EMBERLEAF_BINARY_DIR) / "src" / "emberleaf").string(), "--assets", EMBERLEAF_ASSETS_DIR,
                   "--data", (scratch / "data").string(), "--gallery", (scratch / "gallery").string(), "--minecraft",
                   (scratch / "minecraft").string(), "--no-programs",
                   (fs::path(EMBERLEAF_ASSETS_DIR) / "scenes" / "main.json").string()},
                  environment_with_display(":" + number), &quiet);
        posix_spawn_file_actions_destroy(&quiet);
        std::this_thread::sleep_for(15s);
        if (::waitpid(app.pid(), nullptr, WNOHANG) != 0) {
            state.SkipWithError("the program ended early");
            break;
        }
        const double before = bench_support::cpu_seconds(app.pid());
        std::this_thread::sleep_for(10s);
        cpu_pct = (bench_support::cpu_seconds(app.pid()) - before) / 10.0 * 100.0;
        window_peak = peak_mib(app.pid());
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    state.counters["cpu_pct"] = cpu_pct;
    state.counters["window_peak_MiB"] = window_peak;
}
BENCHMARK(BM_IdleMainMenu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
