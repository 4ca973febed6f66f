#pragma once
// A sample: each press of the primary pointer button downloads one file into
// the private data folder and opens it, and turns `quad` green. No code of the
// app uses it.

#include <string>

#include "platform/component.hpp"
#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

class OpenFileExample : public platform::Component, public platform::PerFrame {
public:
    platform::UiObject* quad = nullptr;
    std::string downloadURL = "https://downloads.emberleaf.example/samples/frog.gif";

    void on_frame() override;

private:
    platform::TimedSequence BeginDownloadingContent();
};
