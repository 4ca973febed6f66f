#include "flow/LoadFileProgress.hpp"

#include <cmath>

std::string percent_label(float fill) {
    const float percent = fill * 100.0F;
    return std::to_string(std::lround(percent)) + "%";
}

platform::TimedSequence install_progress(ProgressRun run) {
    // 32-bit steps on purpose: a hundred additions of 0.01 end just below 1
    // (0.99999934), so there are exactly a hundred of them.
    float fill = 0.01F;
    for (;;) {
        if (run.before_wait) run.before_wait();
        co_await platform::wait_seconds(0.05);
        if (run.still_wanted && !run.still_wanted()) co_return;
        if (run.bar != nullptr) run.bar->set_fill_amount(fill);
        if (run.percent != nullptr) run.percent->set_text(percent_label(fill));
        fill += 0.01F;
        if (fill >= 1.0F) break;
    }
    if (run.on_full) run.on_full();
}
