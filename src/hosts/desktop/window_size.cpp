#include "hosts/desktop/window_size.hpp"

#include <algorithm>
#include <cmath>

namespace hosts::desktop {

namespace {
constexpr int kSmallest = 90;  // the window's minimum width
constexpr int kLargest = 8192;
}  // namespace

Size fit_window(Size wanted, Size usable) {
    if (usable.width <= 0 || usable.height <= 0) return wanted;
    if (wanted.width <= usable.width && wanted.height <= usable.height) return wanted;
    const double scale = std::min(static_cast<double>(usable.width) / wanted.width,
                                  static_cast<double>(usable.height) / wanted.height);
    return {std::max(kSmallest, static_cast<int>(std::floor(wanted.width * scale))),
            std::max(kSmallest * 16 / 9, static_cast<int>(std::floor(wanted.height * scale)))};
}

Size window_size(std::optional<Size> given, std::optional<Size> remembered, Size usable, int scale) {
    if (given) return *given;  // asked for in so many words: as it is
    if (remembered) return fit_window(*remembered, usable);
    const Size base;
    const int s = std::clamp(scale, 1, 4);
    return fit_window({base.width * s, base.height * s}, usable);
}

std::optional<Size> remembered_size(const local::Settings& settings) {
    const auto w = settings.get(kWindowWidth);
    const auto h = settings.get(kWindowHeight);
    if (!w || !h || *w < kSmallest || *h < kSmallest || *w > kLargest || *h > kLargest) return std::nullopt;
    return Size{static_cast<int>(*w), static_cast<int>(*h)};
}

void remember_size(local::Settings& settings, Size size) {
    settings.set(kWindowWidth, static_cast<std::int64_t>(size.width));
    settings.set(kWindowHeight, static_cast<std::int64_t>(size.height));
}

}  // namespace hosts::desktop
