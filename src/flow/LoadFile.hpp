#pragma once
// The four install screens of the scenes beside the main one: the first
// press of the button runs the progress bar, which ends by turning it into an
// install button; every later press in this process, in any instance and
// after any scene change, loads the screen's follow-up scene at once. What
// sets the four apart is their InstallScreen.

#include <cstdint>

#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/registry.hpp"
#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

struct InstallScreen {
    // Whose ready page every press loads once the bar has run: the add-on of
    // this number in the catalogue table, or with 0 the selected add-on's
    // (build_scene::kSelectedAddonReady).
    int addon;
    bool percent;          // the bar has a percentage label, loadingText
    bool prompt;           // the end brings up the rating prompt, Rat and grey
    bool localised;        // the install label in the device's language; else "INSTALL"
};

// One install screen's component; `Self` is the class that the scenes name,
// which gives it a flag A of its own and says its Self::kScreen. A field that
// its kScreen leaves out is not offered to scenes and stays unset. A `Self`
// may say whose page it is and keep whether its bar has run in its own way
// (addon_number, bar_has_run, mark_bar_run), as LoadFileMC does.
template <class Self>
class InstallProgressScreen : public platform::Component {
public:
    platform::ImageView* loadingImage = nullptr;
    platform::TextLabel* loadingText = nullptr;  // the percentage
    platform::TextLabel* btnText = nullptr;      // the label of the button that calls LoadingFile
    platform::ImageView* Rat = nullptr;          // the rating prompt's panel
    platform::ImageView* grey = nullptr;         // its backdrop

    void LoadingFile();

    static void describe(platform::TypeBuilder<Self>& t);

    int addon_number() const { return Self::kScreen.addon; }
    bool bar_has_run() const { return A; }
    void mark_bar_run() { A = true; }

private:
    // This class's progress bar has run to its end; never reset.
    static inline platform::ProcessStatic<bool> A{false};

    Self& self() { return static_cast<Self&>(*this); }
    const Self& self() const { return static_cast<const Self&>(*this); }
    platform::TimedSequence load();
    std::int32_t follow_up() const;
};

// The selected add-on's install screen.
class LoadFile : public InstallProgressScreen<LoadFile> {
public:
    static constexpr InstallScreen kScreen{0, true, true, true};
};

namespace Tallowick::Ads {

// The first add-on's install screen: no percentage, "INSTALL" in every language.
class LoadFileMC_1 : public InstallProgressScreen<LoadFileMC_1> {
public:
    static constexpr InstallScreen kScreen{1, false, false, false};
};

}  // namespace Tallowick::Ads

class LoadFileMC_2 : public InstallProgressScreen<LoadFileMC_2> {
public:
    static constexpr InstallScreen kScreen{2, true, false, true};
};

class LoadFileMC_3 : public InstallProgressScreen<LoadFileMC_3> {
public:
    static constexpr InstallScreen kScreen{3, true, false, true};
};

// The install screen of any add-on of the catalogue table, by its number in
// the scene (`addon`; 0: the selected add-on's, as LoadFile's): the page of
// an add-on beyond the third, as LoadFileMC_2 and LoadFileMC_3 are the
// second's and the third's, with the percentage and the install label in the
// device's language. Its bar runs once per add-on and process.
class LoadFileMC : public InstallProgressScreen<LoadFileMC> {
public:
    static constexpr InstallScreen kScreen{0, true, false, true};
    std::int32_t addon = 0;

    static void describe(platform::TypeBuilder<LoadFileMC>& t);
    int addon_number() const { return addon; }
    bool bar_has_run() const;
    void mark_bar_run();
};

extern template class InstallProgressScreen<LoadFile>;
extern template class InstallProgressScreen<Tallowick::Ads::LoadFileMC_1>;
extern template class InstallProgressScreen<LoadFileMC_2>;
extern template class InstallProgressScreen<LoadFileMC_3>;
extern template class InstallProgressScreen<LoadFileMC>;
