/*
 * Parses one whole JSON file, and turns a failed open or a parser exception into an Error that
 * begins with the file's path.
 */
#include "json_file.hpp"

#include <fstream>

#include "image.hpp"

namespace painter {

nlohmann::json read_json(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw Error(file.string() + ": cannot be opened");
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw Error(file.string() + ": " + e.what());
    }
}

}  // namespace painter
