#include "presenters/Notice.hpp"

platform::TimedSequence show_notice(platform::TextLabel* label, std::string key, double seconds, double after) {
    // No zero wait: a notice without a delay is up in the same step.
    if (after > 0.0) co_await platform::wait_seconds(after);
    if (label == nullptr) co_return;
    label->set_text_key(key);
    label->object().show();
    co_await platform::wait_seconds(seconds);
    label->object().hide();
}
