/*
 * Turns log messages into single terminal-safe lines and keeps a bounded history of them. A write
 * formats and prints the message when its level reaches the threshold, then stores the raw text
 * whatever the level, so escaping touches the printed line and not what recent() returns. One
 * mutex covers the printing, the settings and the history, which makes the printed order and the
 * stored order the same.
 */
#include "hosts/local/local_log.hpp"

namespace hosts::local {

std::string escape_controls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto hex = [&](unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            hex(byte);
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // U+0085 arrives as the bytes c2 85 and leaves as the eight characters \xc2\x85. Both
            // bytes are taken together, and the extra step of i keeps the second from being copied
            // raw on the next pass. Other pairs that begin with c2, such as c2 a9, are ordinary
            // letters or signs and fall through.
            hex(byte);
            hex(next);
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

// A capacity of 0 is raised to 1, because write() makes room by popping the front when the history
// is full, and popping an empty deque is undefined.
LocalLog::LocalLog(std::FILE* sink, std::size_t capacity) : sink_(sink), capacity_(capacity == 0 ? 1 : capacity) {}

std::string LocalLog::format(platform::LogLevel level, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 3);
    switch (level) {
        case platform::LogLevel::Info: line += "I/"; break;
        case platform::LogLevel::Warning: line += "W/"; break;
        case platform::LogLevel::Error: line += "E/"; break;
    }
    line += escape_controls(text);
    return line;
}

void LocalLog::print_from(platform::LogLevel least) {
    std::lock_guard lock(mutex_);
    least_ = least;
}

void LocalLog::print_with(std::function<void(const std::string& line)> writer) {
    std::lock_guard lock(mutex_);
    writer_ = std::move(writer);
}

void LocalLog::write(platform::LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (sink_ != nullptr && level >= least_) {
        if (writer_) {
            // The writer gets the line without a newline. It must not call back into this log: the
            // mutex is held here and is not recursive.
            writer_(format(level, text));
        } else {
            // One call per line, so lines from different threads never interleave.
            const std::string line = format(level, text) + '\n';
            std::fwrite(line.data(), 1, line.size(), sink_);
            std::fflush(sink_);
        }
    }
    if (entries_.size() == capacity_) entries_.pop_front();
    entries_.push_back(Entry{level, std::string(text)});
    ++written_;
}

std::uint64_t LocalLog::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

std::vector<LocalLog::Entry> LocalLog::recent(std::size_t count) const {
    std::lock_guard lock(mutex_);
    // The default count is the largest size_t, so this clamp is what turns it into "all entries"
    // and keeps the iterator below from running before the beginning.
    const std::size_t n = std::min(count, entries_.size());
    return {entries_.end() - static_cast<std::ptrdiff_t>(n), entries_.end()};
}

}  // namespace hosts::local
