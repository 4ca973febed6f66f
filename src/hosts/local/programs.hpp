#pragma once
// Other programs of this machine (xdg-open, xdg-mime), always started with an
// argument vector, never through a shell, so no part of a path or address can
// change what runs.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/log.hpp"

namespace hosts::local {

class Programs {
public:
    virtual ~Programs() = default;
    // Runs the program to its end and returns its standard output; nothing
    // when it cannot start, exits with a failure or outlives `timeout`.
    virtual std::optional<std::string> output_of(const std::vector<std::string>& argv,
                                                 std::chrono::milliseconds timeout) = 0;
    // Starts the program and returns at once: true once it runs, false when
    // this run starts no programs (then nothing was done). Raises
    // platform::Error when it cannot be started.
    [[nodiscard]] virtual bool start(const std::vector<std::string>& argv) = 0;
    // Collects programs started earlier that have ended, logging failures.
    virtual void reap() {}
};

// The real thing, with posix_spawnp. Safe to use from several threads: the
// opener starts programs from its own thread, the UI thread reaps them.
class SystemPrograms final : public Programs {
public:
    explicit SystemPrograms(platform::Log& log) : log_(log) {}
    ~SystemPrograms() override;
    std::optional<std::string> output_of(const std::vector<std::string>& argv,
                                         std::chrono::milliseconds timeout) override;
    [[nodiscard]] bool start(const std::vector<std::string>& argv) override;
    void reap() override;

private:
    struct Child {
        pid_t pid;
        std::string name;
    };
    platform::Log& log_;
    std::mutex mutex_;
    std::vector<Child> children_;
};

// For runs that must not start anything (scripts, tests): nothing is ever
// found and nothing starts; the caller says what it did instead.
class NoPrograms final : public Programs {
public:
    std::optional<std::string> output_of(const std::vector<std::string>&, std::chrono::milliseconds) override {
        return std::nullopt;
    }
    [[nodiscard]] bool start(const std::vector<std::string>&) override { return false; }
};

}  // namespace hosts::local
