#pragma once
// The log of the desktop and console hosts: one line per entry on stderr
// ("I/…", "W/…", "E/…") and the most recent entries kept for the console's
// `log` command. Safe to write from any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.hpp"

namespace hosts::local {

// Text for a terminal: line breaks and tabs as \n and \t, every other
// control byte (C0, DEL, and the C1 codes U+0080…U+009F, which some
// terminals obey as well) as \xNN, so that no file name, archive entry or
// message can move the cursor or start an escape sequence. Everything else,
// UTF-8 letters included, stays as it is.
std::string escape_controls(std::string_view text);

class LocalLog final : public platform::Log {
public:
    struct Entry {
        platform::LogLevel level;
        std::string text;
    };

    // `sink` may be null: the entries are then only kept.
    explicit LocalLog(std::FILE* sink = stderr, std::size_t capacity = 1000);

    // Entries below `least` are kept but not printed (info lines are the
    // app's own chatter; a user asks for them with --verbose).
    void print_from(platform::LogLevel least);
    // Prints each line through `writer` instead of the sink (the console
    // puts it above its prompt); called under the log's lock, from any
    // thread. Empty: the sink again.
    void print_with(std::function<void(const std::string& line)> writer);

    void write(platform::LogLevel level, std::string_view text) override;

    // The last `count` entries, oldest first.
    std::vector<Entry> recent(std::size_t count = static_cast<std::size_t>(-1)) const;
    // Entries written since the start, kept or not: a reader's cursor that
    // still moves once the buffer is full.
    std::uint64_t written() const;
    // "I/text": one line, its control bytes escaped as escape_controls does.
    static std::string format(platform::LogLevel level, std::string_view text);

private:
    mutable std::mutex mutex_;
    std::FILE* sink_;
    platform::LogLevel least_ = platform::LogLevel::Info;
    std::function<void(const std::string&)> writer_;
    std::size_t capacity_;
    std::deque<Entry> entries_;
    std::uint64_t written_ = 0;
};

}  // namespace hosts::local
