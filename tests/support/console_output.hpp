#pragma once
// Reading what the console printed.

#include <gmock/gmock.h>

#include <string>

namespace support {

// Whether `arg` (the console's output) holds a log line of `level` ('I', 'W',
// 'E'): "I/..." at the start of a line. A plain search for "I/" would also
// find it inside a scratch folder's random name ("...-o6FUwI/script.txt").
MATCHER_P(HasLogLine, level, std::string(negation ? "has no " : "has a ") + level + "/ log line") {
    const std::string& out = arg;
    const std::string mark = std::string(1, level) + "/";
    if (out.compare(0, mark.size(), mark) == 0) return true;
    return out.find("\n" + mark) != std::string::npos;
}

}  // namespace support
