#include "hosts/local/local_log.hpp"

namespace hosts::local {

LocalLog::LocalLog(std::FILE* sink, std::size_t capacity) : sink_(sink), capacity_(capacity == 0 ? 1 : capacity) {}

std::string LocalLog::format(platform::LogLevel level, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 3);
    switch (level) {
        case platform::LogLevel::Info: line += "I/"; break;
        case platform::LogLevel::Warning: line += "W/"; break;
        case platform::LogLevel::Error: line += "E/"; break;
    }
    for (char c : text) {
        if (c == '\n') {
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    return line;
}

void LocalLog::write(platform::LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (sink_ != nullptr) {
        // One call per line, so lines from different threads never interleave.
        const std::string line = format(level, text) + '\n';
        std::fwrite(line.data(), 1, line.size(), sink_);
        std::fflush(sink_);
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
    const std::size_t n = std::min(count, entries_.size());
    return {entries_.end() - static_cast<std::ptrdiff_t>(n), entries_.end()};
}

}  // namespace hosts::local
