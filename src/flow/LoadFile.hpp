#pragma once
// The install screen of the first follow-up scene: the first press runs a
// progress bar that ends by turning the button into an install button and
// showing the rating prompt; every later press in this process loads scene 11.

#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

class LoadFile : public platform::Component {
public:
    platform::ImageView* loadingImage = nullptr;
    platform::TextLabel* loadingText = nullptr;
    platform::TextLabel* btnText = nullptr;
    platform::ImageView* Rat = nullptr;   // the rating prompt's panel
    platform::ImageView* grey = nullptr;  // its backdrop

    void LoadingFile();

private:
    // This class's progress bar has run to its end; never reset.
    static inline platform::ProcessStatic<bool> A{false};

    platform::TimedSequence load();
};
