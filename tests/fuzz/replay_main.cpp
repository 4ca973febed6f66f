// Runs a fuzz target once on each file of the folders (or files) given, as
// libFuzzer would replay its corpus, so that every build's tests go over the
// inputs fuzzing found interesting. Exits non-zero when there was nothing to
// replay; a fault in the target ends the program as it would end the fuzzer.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    CLI::App cli{"Runs the fuzz target once on each file of the folders or files given.", fs::path(argv[0]).filename().string()};
    std::vector<fs::path> given;
    cli.add_option("PATH", given, "a corpus folder (every file below it) or a file");
    CLI11_PARSE(cli, argc, argv);
    std::vector<fs::path> inputs;
    for (const auto& path : given) {
        if (fs::is_directory(path)) {
            for (const auto& e : fs::recursive_directory_iterator(path))
                if (e.is_regular_file()) inputs.push_back(e.path());
        } else {
            inputs.push_back(path);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return inputs.empty() ? 1 : 0;
}
