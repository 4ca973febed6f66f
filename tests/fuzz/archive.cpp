// The importer's archive reading: any bytes, as an .mcpack or an .mcaddon,
// are imported or refused with a reason; a refusal writes nothing, and
// nothing is ever written outside Minecraft's pack folders.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hosts/local/pack_importer.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

// A folder of this process, in memory when the machine has /dev/shm, gone
// when the process ends.
const fs::path& scratch() {
    static const support::ScratchFolder folder("fuzz-archive", support::memory_backed_folder());
    return folder.path();
}

// One import of the bytes as `name`, and what it may leave behind.
void import_as(const std::uint8_t* data, std::size_t size, const char* name) {
    const fs::path package = scratch() / name;
    {
        std::ofstream out(package, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const fs::path root = scratch() / "minecraft";
    hosts::local::ImportLimits limits;
    limits.max_unpacked_bytes = std::uint64_t{8} << 20;  // keeps each run short
    const auto result = hosts::local::PackImporter(root, limits).import(package);
    if (result.ok == !result.reason.empty()) std::abort();  // an outcome, and a reason only for a refusal
    // Only the games folder may have appeared beside the package.
    for (const auto& e : fs::directory_iterator(scratch())) {
        const auto entry = e.path().filename();
        if (entry != package.filename() && entry != "minecraft") std::abort();
    }
    if (fs::exists(root)) {
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            const auto relative = e.path().lexically_relative(root).string();
            if (!relative.starts_with("games") && relative != ".emberleaf-import.lock") std::abort();
            // Hidden staging folders never outlive an import.
            if (e.path().filename().string().starts_with(".emberleaf-import-")) std::abort();
            // A refusal leaves at most empty category folders.
            if (!result.ok && e.is_regular_file()) std::abort();
        }
        fs::remove_all(root);
    }
    fs::remove(package);
}

}  // namespace

// Both kinds, so that the shipped packages and any archive seed either.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    import_as(data, size, "fuzz.mcpack");
    import_as(data, size, "fuzz.mcaddon");
    return 0;
}
