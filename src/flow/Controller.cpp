#include "flow/Controller.hpp"

#include <array>
#include <utility>
#include <string>

#include "ads/AdsController.hpp"
#include "catalogue/SelectMod.hpp"
#include "delivery/SaveSkin.hpp"
#include "delivery/down.hpp"
#include "flow/LoadFileProgress.hpp"
#include "platform/log.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"
#include "presenters/Notice.hpp"

namespace Tallowick::Ads {

namespace {

// Like the slots, an unset object is skipped.
void show(platform::UiObject* object) {
    if (object != nullptr) object->show();
}
void hide(platform::UiObject* object) {
    if (object != nullptr) object->hide();
}

const char* bool_text(bool value) { return value ? "True" : "False"; }

}  // namespace

void Controller::on_create() {
    if (_down != nullptr) {
        _down->Installed.add(this, &Controller::onInstalled);
        // The same page, which then says that Minecraft was not found.
        _down->NotInMinecraft.add(this, &Controller::onInstalled);
        subscribedDown_ = _down;
    }
    if (_AdsController == nullptr) return;
    _AdsController->RewardedClosed.add(this, &Controller::onRewardedVideoFinished);
    subscribed_ = _AdsController;
}

void Controller::on_start() {
    LoadA = true;
    isDown = false;
    run(Splash1());
}

void Controller::on_destroy() {
    if (subscribedDown_ != nullptr) {
        subscribedDown_->Installed.remove(this, &Controller::onInstalled);
        subscribedDown_->NotInMinecraft.remove(this, &Controller::onInstalled);
        subscribedDown_ = nullptr;
    }
    if (subscribed_ == nullptr) return;
    subscribed_->RewardedClosed.remove(this, &Controller::onRewardedVideoFinished);
    subscribed_ = nullptr;
}

void Controller::NotAd(platform::UiObject* scene) { switch_to(scene); }

void Controller::LoadScene(platform::UiObject* scene) {
    // The switch never waits for the advert, loaded or not.
    if (_AdsController != nullptr) _AdsController->ShowInterstitial();
    NotAd(scene);
}

void Controller::Back() {
    hide_slots();
    if (_AdsController != nullptr) _AdsController->ShowInterstitial();
    switch (SelectMod::SKIN) {
        case 1: show(s2); break;
        case 4: show(s8); break;
        case 5: show(s9); break;
        case 6: show(s10); break;
        default: break;  // no back target: every slot stays hidden
    }
}

platform::TimedSequence Controller::Splash1() {
    co_await platform::wait_seconds(3.0);
    co_await platform::wait_seconds(3.0);
    if (_AdsController != nullptr) {
        _AdsController->LoadInterstitial();
        _AdsController->LoadRewarded();
    }
    co_await platform::wait_seconds(6.0);
    start2scene();
}

void Controller::start2scene() {
    show(backAds);
    if (_AdsController != nullptr) _AdsController->ShowBanner();
    // Only the start screen goes; anything shown meanwhile stays beside s2.
    hide(s1);
    show(s2);
}

// Every rewarded advert that closes, watched to the end or not, completes one
// pending action: an install first, otherwise the lowest-numbered skin. The
// toast follows the save's own outcome, never the advert.
void Controller::onRewardedVideoFinished() {
    if (isDown) {
        run(load());
        start_skin_save(1);
        isDown = false;
        NotAd(s9);
        return;
    }
    if (const int skin = SaveSkin::first_pending(); skin != 0) {
        start_skin_save(skin);
        BackSkin();
    }
}

void Controller::start_skin_save(int skin) {
    if (saveskin == nullptr) return;
    SaveDone done = [this, alive = std::weak_ptr<int>(alive_)](SaveOutcome outcome) {
        if (!alive.expired()) on_skin_saved(outcome);
    };
    run(saveskin->save(skin, std::move(done)));
}

void Controller::on_skin_saved(SaveOutcome outcome) {
    switch (outcome) {
        case SaveOutcome::Saved: run(e()); break;
        case SaveOutcome::Denied: run(say("save_denied")); break;
        case SaveOutcome::NoSpace: run(say("save_no_space")); break;
        case SaveOutcome::CannotWrite: run(say("save_cannot_write")); break;
        case SaveOutcome::Failed: run(say("save_failed")); break;
    }
}

// A failure stays up longer than the toast: it has something to read.
platform::TimedSequence Controller::say(std::string_view key) { return show_notice(toast, std::string(key), 4.0); }

void Controller::BackSkin() {
    platform::log().info(std::string("isSkin1 2") + bool_text(SaveSkin::isSkin1));
    const int skin = SaveSkin::first_pending();
    if (skin == 0) return;
    // s17 belongs to the skin screens but is never the one shown.
    const std::array<platform::UiObject*, 7> screens{s11, s12, s13, s14, s15, s16, s17};
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (static_cast<int>(i) == skin - 1) {
            show(screens[i]);
        } else {
            hide(screens[i]);
        }
    }
    SaveSkin::isSkin(skin) = false;
}

void Controller::isSkinFalse() { SaveSkin::drop_pending(); }

void Controller::LoadingFile() {
    if (LoadA) {
        isDown = true;
        NotAd(s18);
    } else {
        NotAd(s10);
        LoadA = true;
    }
}

void Controller::loadFile() {
    run(load());
    isDown = false;
}

// The install button stays hidden while the bar runs and shows at 5.0 s.
platform::TimedSequence Controller::load() {
    platform::UiObject* button = btnInstall != nullptr ? &btnInstall->object() : nullptr;
    ProgressRun bar;
    bar.bar = loadingImage;
    bar.before_wait = [button] { hide(button); };
    // The user left the install screen: this bar offers nothing any more.
    bar.still_wanted = [this, run_id = barRun_] { return run_id == barRun_; };
    bar.on_full = [button] {
        show(button);
        LoadA = false;
    };
    return install_progress(std::move(bar));
}

void Controller::cancelInstall() {
    isDown = false;
    LoadA = true;
    ++barRun_;
}

void Controller::OpenHelp(platform::UiObject* scene) {
    helpFrom_ = nullptr;
    for (auto* slot : slots()) {
        if (slot != nullptr && slot != scene && slot->active_self()) {
            helpFrom_ = slot;
            break;
        }
    }
    NotAd(scene);
}

void Controller::BackHelp() {
    if (helpFrom_ == nullptr) {
        Back();  // opened some other way: back by the selection
        return;
    }
    hide_slots();
    if (_AdsController != nullptr) _AdsController->ShowInterstitial();
    show(std::exchange(helpFrom_, nullptr));
}

// Only a finished bar that nobody left offers the install; the page that says
// "installed" follows the install's own success, never the tap.
void Controller::onInstalled() {
    if (!LoadA) LoadingFile();
}

void Controller::Toast() { run(e()); }

platform::TimedSequence Controller::e() { return show_notice(toast, "saved_to_gallery", 2.0, /*after=*/1.0); }

void Controller::onRewardedVideoClosed(bool finished) {
    if (_AdsController != nullptr) _AdsController->LoadRewarded();
    platform::log().info(std::string("onRewardedVideoClosed. Finished - ") + bool_text(finished));
}

namespace {

// onRewardedVideoFinished is left out on purpose: it grants the paid actions,
// so only a closed rewarded advert may call it, never a button.
const platform::Registration<Controller> registration{"Controller", [](auto& t) {
    t.field("saveskin", &Controller::saveskin);
    t.field("backAds", &Controller::backAds);
    t.field("_AdsController", &Controller::_AdsController);
    t.field("loadingImage", &Controller::loadingImage);
    t.field("btnInstall", &Controller::btnInstall);
    ScreenSlots::describe_slots(t);
    t.field("toast", &Controller::toast);
    t.field("_down", &Controller::_down);
    t.operation("LoadScene", &Controller::LoadScene);
    t.operation("NotAd", &Controller::NotAd);
    t.operation("Back", &Controller::Back);
    t.operation("LoadingFile", &Controller::LoadingFile);
    t.operation("loadFile", &Controller::loadFile);
    t.operation("BackSkin", &Controller::BackSkin);
    t.operation("isSkinFalse", &Controller::isSkinFalse);
    t.operation("Toast", &Controller::Toast);
    t.operation("onRewardedVideoClosed", &Controller::onRewardedVideoClosed);
    t.operation("cancelInstall", &Controller::cancelInstall);
    t.operation("OpenHelp", &Controller::OpenHelp);
    t.operation("BackHelp", &Controller::BackHelp);
}};

}  // namespace

}  // namespace Tallowick::Ads
