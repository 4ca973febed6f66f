#include "catalogue/PendingSkins.hpp"

#include <array>
#include <cstddef>

namespace {

const std::array<platform::ProcessStatic<bool>*, 6> kFlags{&PendingSkins::isSkin1, &PendingSkins::isSkin2,
                                                           &PendingSkins::isSkin3, &PendingSkins::isSkin4,
                                                           &PendingSkins::isSkin5, &PendingSkins::isSkin6};

}  // namespace

platform::ProcessStatic<bool>& PendingSkins::of(int skin) { return *kFlags.at(static_cast<std::size_t>(skin - 1)); }

int PendingSkins::first() {
    for (std::size_t i = 0; i < kFlags.size(); ++i) {
        if (*kFlags[i]) return static_cast<int>(i) + 1;
    }
    return 0;
}

void PendingSkins::drop_all() {
    for (auto* flag : kFlags) *flag = false;
}
