#pragma once
// The painter's sources and tables are JSON files; a fault in one names it.

#include <filesystem>
#include <nlohmann/json.hpp>

namespace painter {

// Throws Error naming the file when it cannot be opened or parsed.
nlohmann::json read_json(const std::filesystem::path& file);

}  // namespace painter
