#include "catalogue/PendingSkins.hpp"

#include <array>
#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>

#include "catalogue/vorkelmodsstudioemberleaf.hpp"

namespace {

const std::array<platform::ProcessStatic<bool>*, 6> kFlags{&PendingSkins::isSkin1, &PendingSkins::isSkin2,
                                                           &PendingSkins::isSkin3, &PendingSkins::isSkin4,
                                                           &PendingSkins::isSkin5, &PendingSkins::isSkin6};

// The flags of the table's skins after the sixth, made when first asked for;
// a deque, so that a flag handed out stays where it is as others are added.
std::deque<platform::ProcessStatic<bool>>& beyond_named() {
    static std::deque<platform::ProcessStatic<bool>> flags;
    return flags;
}

}  // namespace

platform::ProcessStatic<bool>& PendingSkins::of(int skin) {
    if (skin >= 1 && skin <= static_cast<int>(kFlags.size())) return *kFlags[static_cast<std::size_t>(skin - 1)];
    if (skin < 1 || skin > vorkelmodsstudioemberleaf::skin_count())
        throw std::out_of_range("the catalogue has no skin " + std::to_string(skin));
    auto& beyond = beyond_named();
    const auto index = static_cast<std::size_t>(skin) - kFlags.size() - 1;
    while (beyond.size() <= index) beyond.emplace_back(false);
    return beyond[index];
}

int PendingSkins::first() {
    for (std::size_t i = 0; i < kFlags.size(); ++i) {
        if (*kFlags[i]) return static_cast<int>(i) + 1;
    }
    const auto& beyond = beyond_named();
    for (std::size_t i = 0; i < beyond.size(); ++i) {
        if (beyond[i]) return static_cast<int>(kFlags.size() + i) + 1;
    }
    return 0;
}

void PendingSkins::drop_all() {
    for (auto* flag : kFlags) *flag = false;
    for (auto& flag : beyond_named()) flag = false;
}
