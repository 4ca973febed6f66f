#include "flow/LoadFileProgress.hpp"

#include <cmath>
#include <utility>

std::string percent_label(float fill) {
    const float percent = fill * 100.0F;
    return std::to_string(std::lround(percent)) + "%";
}

platform::TimedSequence install_progress(platform::ImageView* bar, platform::TextLabel* percent,
                                         std::function<void()> on_full) {
    // Float steps on purpose: the last fill is just below 1 (0.99999934), so
    // there are exactly a hundred of them.
    float fill = 0.01F;
    co_await platform::wait_seconds(0.05);
    while (true) {
        if (bar != nullptr) bar->set_fill_amount(fill);
        if (percent != nullptr) percent->set_text(percent_label(fill));
        fill += 0.01F;
        if (fill >= 1.0F) break;
        co_await platform::wait_seconds(0.05);
    }
    std::move(on_full)();
}
