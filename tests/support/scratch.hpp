#pragma once
// A folder of its own for a test, a benchmark or a fuzz run, and the app's
// platform set up to keep everything it writes inside it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/local/host_ui.hpp"
#include "hosts/local/local_platform.hpp"

namespace support {

// A fresh folder, `emberleaf-<tag>-` and a unique ending, below `base`
// (empty: the system's temporary folder); removed with everything in it at
// the end, even where a test took its own write permission away.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& tag, const std::filesystem::path& base = {});
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A file's whole content (empty when it cannot be read): what a program or
// a test wrote in the folder.
inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// /dev/shm where the machine has it, else the temporary folder: for work
// that writes and flushes a great deal (fault and fuzz runs).
std::filesystem::path memory_backed_folder();

// The program's command-line options for the platform on the build's
// assets, with its data, gallery and Minecraft folders below `root`, in
// English, starting no programs.
std::vector<std::string> scratch_arguments(const std::filesystem::path& root);
// The same options as the host receives them, read from those arguments,
// and logging nothing to stderr.
hosts::local::Options scratch_options(const std::filesystem::path& root);

// A host nobody looks at: the gallery permission is answered as given, the
// share sheet, notices and opened addresses go nowhere.
class QuietUi final : public hosts::local::HostUi {
public:
    explicit QuietUi(platform::GalleryPermission answer = platform::GalleryPermission::Denied) : answer_(answer) {}
    platform::GalleryPermission ask_gallery_permission() override { return answer_; }
    void show_share_sheet(const std::string&, const std::string&) override {}
    void show_notice(const std::string&) override {}
    void url_opened(const std::string&) override {}

private:
    platform::GalleryPermission answer_;
};

}  // namespace support
