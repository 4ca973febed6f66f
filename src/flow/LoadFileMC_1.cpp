#include "flow/LoadFileMC_1.hpp"

#include "flow/LoadFileProgress.hpp"
#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

namespace Tallowick::Ads {

void LoadFileMC_1::LoadingFile() {
    if (A)
        platform::app().load_scene(6);
    else
        run(load());
}

platform::TimedSequence LoadFileMC_1::load() {
    return install_progress(loadingImage, nullptr, [this] {
        if (btnText != nullptr) btnText->set_text("INSTALL");
        A = true;
    });
}

namespace {
const platform::Registration<LoadFileMC_1> registration{"LoadFileMC_1", [](auto& t) {
    t.field("loadingImage", &LoadFileMC_1::loadingImage);
    t.field("btnText", &LoadFileMC_1::btnText);
    t.operation("LoadingFile", &LoadFileMC_1::LoadingFile);
}};
}  // namespace

}  // namespace Tallowick::Ads
