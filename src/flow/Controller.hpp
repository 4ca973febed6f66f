#pragma once
// The main scene's screen controller: switches between the eighteen screen
// slots, runs the start sequence, goes back by the selection, completes the
// paid actions when a rewarded advert closes, and runs the install progress
// bar and the gallery toast.

#include <cstdint>
#include <memory>
#include <string_view>

#include "flow/ScreenSlots.hpp"
#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

namespace Tallowick::Ads {

class AdsController;
class SaveSkin;
class down;
enum class SaveOutcome;

class Controller : public platform::Component, public ScreenSlots {
public:
    // Fields set in the scene, with the slots s1 … s18; the component only
    // reads them.
    SaveSkin* saveskin = nullptr;
    platform::UiObject* backAds = nullptr;
    AdsController* _AdsController = nullptr;
    platform::ImageView* loadingImage = nullptr;
    platform::Button* btnInstall = nullptr;
    platform::TextLabel* toast = nullptr;
    // The installer whose outcome decides whether the installed page shows.
    down* _down = nullptr;

    // An add-on install waits for a rewarded advert to close.
    static inline platform::ProcessStatic<bool> isDown{false};

    void on_create() override;
    void on_start() override;
    void on_destroy() override;

    void LoadScene(platform::UiObject* scene);
    void NotAd(platform::UiObject* scene);
    void Back();

    void onRewardedVideoFinished();
    void LoadingFile();
    void loadFile();
    void BackSkin();
    void isSkinFalse();
    void Toast();
    void onRewardedVideoClosed(bool finished);

    // Every way out of the download and install screens: drops the pending
    // install and a finished bar, so that nothing they set outlives them.
    void cancelInstall();
    // How-to screens: remember the screen they were opened from, and go back
    // there (with an interstitial, as Back does).
    void OpenHelp(platform::UiObject* scene);
    void BackHelp();
    // The installer has written the copy and handed it on.
    void onInstalled();

private:
    // True: the next LoadingFile marks an install as pending; false: the
    // progress bar has run to its end and the next LoadingFile moves on.
    static inline platform::ProcessStatic<bool> LoadA{false};

    platform::TimedSequence Splash1();
    void start2scene();
    platform::TimedSequence load();
    platform::TimedSequence e();

    void start_skin_save(int skin);
    void on_skin_saved(SaveOutcome outcome);
    platform::TimedSequence say(std::string_view key);  // a failure, by its text-table key

    // Bumped by cancelInstall: a bar started before it ends without
    // offering the install.
    std::uint64_t barRun_ = 0;
    // The slot a how-to screen was opened from; a scene object, so it lives
    // exactly as long as this component.
    platform::UiObject* helpFrom_ = nullptr;
    // Lets a save's completion, which may come late, know that we are gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // The advert controller whose RewardedClosed holds our callback, so that
    // destruction removes exactly what creation added.
    AdsController* subscribed_ = nullptr;
    down* subscribedDown_ = nullptr;
};

}  // namespace Tallowick::Ads
