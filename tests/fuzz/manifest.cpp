// The importer's manifest check: any text is a pack or one reason naming the
// manifest; nothing escapes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "hosts/local/pack_importer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto refusal = hosts::local::manifest_refusal(text, "fuzz/manifest.json");
    if (refusal && !refusal->starts_with("fuzz/manifest.json")) std::abort();
    return 0;
}
