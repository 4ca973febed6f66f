#include "runtime/bounded_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace runtime {

BoundedFile read_bounded_file(const std::filesystem::path& path, std::size_t limit) {
    const auto refused = [](std::string why) { return BoundedFile{{}, std::move(why)}; };
    const std::string too_large = "larger than " + std::to_string(limit >> 20) + " MiB";
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return refused(ec.message());
    if (std::filesystem::is_directory(status)) return refused("it is a folder");
    if (!std::filesystem::is_regular_file(status)) return refused("not a regular file");
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return refused(ec.message());
    if (size > limit) return refused(too_large);
    std::ifstream in(path, std::ios::binary);
    if (!in) return refused(std::strerror(errno));
    BoundedFile file;
    char buffer[64 << 10];
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto n = static_cast<std::size_t>(in.gcount());
        if (file.text.size() + n > limit) return refused(too_large);
        file.text.append(buffer, n);
    }
    if (in.bad()) return refused(errno != 0 ? std::strerror(errno) : "read error");
    return file;
}

}  // namespace runtime
