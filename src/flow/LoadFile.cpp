#include "flow/LoadFile.hpp"

#include "engagement/RatingPrompt.hpp"
#include "flow/LoadFileProgress.hpp"
#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

void LoadFile::LoadingFile() {
    if (A)
        platform::app().load_scene(11);
    else
        run(load());
}

platform::TimedSequence LoadFile::load() {
    return install_progress(loadingImage, loadingText, [this] {
        // The prompt comes up by itself once per run, here or after an
        // install in the main scene, whichever is first.
        if (!::Rat::shown) {
            ::Rat::shown = true;
            if (Rat != nullptr) Rat->object().show();
            if (grey != nullptr) grey->object().show();
        }
        if (btnText != nullptr) btnText->set_text_key("install");
        A = true;
    });
}

namespace {
const platform::Registration<LoadFile> registration{"LoadFile", [](auto& t) {
    t.field("loadingImage", &LoadFile::loadingImage);
    t.field("loadingText", &LoadFile::loadingText);
    t.field("btnText", &LoadFile::btnText);
    t.field("Rat", &LoadFile::Rat);
    t.field("grey", &LoadFile::grey);
    t.operation("LoadingFile", &LoadFile::LoadingFile);
}};
}  // namespace
