#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace runtime {

// The whole of a data file the app reads from its assets, or why it cannot be
// read. A FIFO, a device or a folder is refused before it is opened, and a
// file past `limit` bytes (checked again while reading, for one that grows)
// is refused rather than read without end. `refusal` is empty on success.
struct BoundedFile {
    std::string text;
    std::string refusal;
};
BoundedFile read_bounded_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace runtime
