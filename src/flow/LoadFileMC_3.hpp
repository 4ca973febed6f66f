#pragma once
// An install screen: the first press runs the progress bar, which ends with
// the install label in the device's language; every later press in this
// process loads scene 21.

#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

class LoadFileMC_3 : public platform::Component {
public:
    platform::ImageView* loadingImage = nullptr;
    platform::TextLabel* loadingText = nullptr;
    platform::TextLabel* btnText = nullptr;

    void LoadingFile();

private:
    // This class's progress bar has run to its end; never reset.
    static inline platform::ProcessStatic<bool> A{false};

    platform::TimedSequence load();
};
