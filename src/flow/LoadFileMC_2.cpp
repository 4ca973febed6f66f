#include "flow/LoadFileMC_2.hpp"

#include "flow/LoadFileProgress.hpp"
#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

void LoadFileMC_2::LoadingFile() {
    if (A)
        platform::app().load_scene(16);
    else
        run(load());
}

platform::TimedSequence LoadFileMC_2::load() {
    return install_progress(loadingImage, loadingText, [this] {
        if (btnText != nullptr) btnText->set_text_key("install");
        A = true;
    });
}

namespace {
const platform::Registration<LoadFileMC_2> registration{"LoadFileMC_2", [](auto& t) {
    t.field("loadingImage", &LoadFileMC_2::loadingImage);
    t.field("loadingText", &LoadFileMC_2::loadingText);
    t.field("btnText", &LoadFileMC_2::btnText);
    t.operation("LoadingFile", &LoadFileMC_2::LoadingFile);
}};
}  // namespace
