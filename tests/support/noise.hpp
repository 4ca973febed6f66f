#pragma once
// Bytes that do not compress, as real textures and sounds do not, and the
// same in every run (a xorshift generator): for archives in the tests and
// the benchmarks.

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

inline std::string noise(std::size_t size, std::uint64_t seed = 88172645463325252ULL) {
    std::string bytes(size, '\0');
    std::uint64_t x = seed == 0 ? 1 : seed;
    for (auto& c : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

}  // namespace test_support
