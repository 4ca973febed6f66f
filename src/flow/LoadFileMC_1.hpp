#pragma once
// An install screen without a percentage: the first press runs the progress
// bar, which ends with "INSTALL" in every language; every later press in this
// process loads scene 6.

#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

namespace Tallowick::Ads {

class LoadFileMC_1 : public platform::Component {
public:
    platform::ImageView* loadingImage = nullptr;
    platform::TextLabel* btnText = nullptr;

    void LoadingFile();

private:
    // This class's progress bar has run to its end; never reset.
    static inline platform::ProcessStatic<bool> A{false};

    platform::TimedSequence load();
};

}  // namespace Tallowick::Ads
