#include "flow/LoadFile.hpp"

#include <set>

#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "engagement/RatingPrompt.hpp"
#include "flow/BuildIndex.hpp"
#include "flow/LoadFileProgress.hpp"
#include "platform/app_services.hpp"
#include "platform/services.hpp"

template <class Self>
void InstallProgressScreen<Self>::LoadingFile() {
    if (self().bar_has_run())
        platform::app().load_scene(follow_up());
    else
        run(load());
}

template <class Self>
std::int32_t InstallProgressScreen<Self>::follow_up() const {
    const int number = self().addon_number();
    if (number == 0) return build_scene::kSelectedAddonReady.index;
    // The table names the page; an add-on without pages of its own has
    // none to go to, and the runtime refuses the index.
    const auto* addon = vorkelmodsstudioemberleaf::addon(number);
    return addon != nullptr && !addon->ready.scene.empty() ? addon->ready.index : -1;
}

template <class Self>
platform::TimedSequence InstallProgressScreen<Self>::load() {
    ProgressRun bar;
    bar.bar = loadingImage;
    bar.percent = Self::kScreen.percent ? loadingText : nullptr;
    bar.on_full = [this] {
        // The prompt comes up by itself once per run, here or after an
        // install in the main scene, whichever is first.
        if (Self::kScreen.prompt && !::Rat::shown) {
            ::Rat::shown = true;
            if (Rat != nullptr) Rat->object().show();
            if (grey != nullptr) grey->object().show();
        }
        if (btnText != nullptr) {
            if (Self::kScreen.localised)
                btnText->set_text_key("install");
            else
                btnText->set_text("INSTALL");
        }
        self().mark_bar_run();
    };
    return install_progress(std::move(bar));
}

template <class Self>
void InstallProgressScreen<Self>::describe(platform::TypeBuilder<Self>& t) {
    using Base = InstallProgressScreen<Self>;
    t.template field<platform::ImageView*>("loadingImage", &Base::loadingImage);
    if (Self::kScreen.percent) t.template field<platform::TextLabel*>("loadingText", &Base::loadingText);
    t.template field<platform::TextLabel*>("btnText", &Base::btnText);
    if (Self::kScreen.prompt) {
        t.template field<platform::ImageView*>("Rat", &Base::Rat);
        t.template field<platform::ImageView*>("grey", &Base::grey);
    }
    t.template operation<void>("LoadingFile", &Base::LoadingFile);
}

namespace {
// LoadFileMC's bars that have run, by add-on number.
std::set<int> g_bars_run;
const platform::ProcessReset reset_bars_run{[] { g_bars_run.clear(); }};
}  // namespace

bool LoadFileMC::bar_has_run() const { return g_bars_run.contains(addon); }
void LoadFileMC::mark_bar_run() { g_bars_run.insert(addon); }

void LoadFileMC::describe(platform::TypeBuilder<LoadFileMC>& t) {
    InstallProgressScreen<LoadFileMC>::describe(t);
    t.field("addon", &LoadFileMC::addon);
}

template class InstallProgressScreen<LoadFile>;
template class InstallProgressScreen<Tallowick::Ads::LoadFileMC_1>;
template class InstallProgressScreen<LoadFileMC_2>;
template class InstallProgressScreen<LoadFileMC_3>;
template class InstallProgressScreen<LoadFileMC>;

namespace {
const platform::Registration<LoadFile> load_file{"LoadFile", LoadFile::describe};
const platform::Registration<Tallowick::Ads::LoadFileMC_1> load_file_mc_1{"LoadFileMC_1",
                                                                          Tallowick::Ads::LoadFileMC_1::describe};
const platform::Registration<LoadFileMC_2> load_file_mc_2{"LoadFileMC_2", LoadFileMC_2::describe};
const platform::Registration<LoadFileMC_3> load_file_mc_3{"LoadFileMC_3", LoadFileMC_3::describe};
const platform::Registration<LoadFileMC> load_file_mc{"LoadFileMC", LoadFileMC::describe};
}  // namespace
