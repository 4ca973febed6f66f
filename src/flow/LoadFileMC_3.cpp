#include "flow/LoadFileMC_3.hpp"

#include "flow/LoadFileProgress.hpp"
#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

void LoadFileMC_3::LoadingFile() {
    if (A)
        platform::app().load_scene(21);
    else
        run(load());
}

platform::TimedSequence LoadFileMC_3::load() {
    return install_progress(loadingImage, loadingText, [this] {
        if (btnText != nullptr) btnText->set_text_key("install");
        A = true;
    });
}

namespace {
const platform::Registration<LoadFileMC_3> registration{"LoadFileMC_3", [](auto& t) {
    t.field("loadingImage", &LoadFileMC_3::loadingImage);
    t.field("loadingText", &LoadFileMC_3::loadingText);
    t.field("btnText", &LoadFileMC_3::btnText);
    t.operation("LoadingFile", &LoadFileMC_3::LoadingFile);
}};
}  // namespace
