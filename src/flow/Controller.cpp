#include "flow/Controller.hpp"

#include <array>
#include <utility>
#include <string>

#include "ads/AdsController.hpp"
#include "catalogue/SelectMod.hpp"
#include "delivery/SaveSkin.hpp"
#include "delivery/down.hpp"
#include "platform/log.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

namespace Tallowick::Ads {

namespace {

// The scene is expected to set every slot; an unset one is skipped rather
// than taking the app down.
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
        subscribedDown_ = nullptr;
    }
    if (subscribed_ == nullptr) return;
    subscribed_->RewardedClosed.remove(this, &Controller::onRewardedVideoFinished);
    subscribed_ = nullptr;
}

void Controller::hide_slots() {
    for (auto* slot : {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15, s16, s17, s18}) hide(slot);
}

void Controller::NotAd(platform::UiObject* scene) {
    hide_slots();
    show(scene);
}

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
    const std::array<bool, 6> pending{SaveSkin::isSkin1, SaveSkin::isSkin2, SaveSkin::isSkin3,
                                      SaveSkin::isSkin4, SaveSkin::isSkin5, SaveSkin::isSkin6};
    for (int skin = 1; skin <= 6; ++skin) {
        if (!pending[static_cast<std::size_t>(skin - 1)]) continue;
        start_skin_save(skin);
        BackSkin();
        return;
    }
}

void Controller::start_skin_save(int skin) {
    if (saveskin == nullptr) return;
    SaveDone done = [this, alive = std::weak_ptr<int>(alive_)](SaveOutcome outcome) {
        if (!alive.expired()) on_skin_saved(outcome);
    };
    switch (skin) {
        case 1: run(saveskin->save1(std::move(done))); break;
        case 2: run(saveskin->save2(std::move(done))); break;
        case 3: run(saveskin->save3(std::move(done))); break;
        case 4: run(saveskin->save4(std::move(done))); break;
        case 5: run(saveskin->save5(std::move(done))); break;
        case 6: run(saveskin->save6(std::move(done))); break;
        default: break;
    }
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
platform::TimedSequence Controller::say(std::string_view key) {
    if (toast == nullptr) co_return;
    toast->set_text_key(key);
    toast->object().show();
    co_await platform::wait_seconds(4.0);
    toast->object().hide();
}

void Controller::BackSkin() {
    platform::log().info(std::string("isSkin1 2") + bool_text(SaveSkin::isSkin1));
    const std::array<platform::ProcessStatic<bool>*, 6> flags{&SaveSkin::isSkin1, &SaveSkin::isSkin2, &SaveSkin::isSkin3,
                                     &SaveSkin::isSkin4, &SaveSkin::isSkin5, &SaveSkin::isSkin6};
    // s17 belongs to the skin screens but is never the one shown.
    const std::array<platform::UiObject*, 7> screens{s11, s12, s13, s14, s15, s16, s17};
    for (std::size_t k = 0; k < flags.size(); ++k) {
        if (!*flags[k]) continue;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            if (i == k) {
                show(screens[i]);
            } else {
                hide(screens[i]);
            }
        }
        *flags[k] = false;
        return;
    }
}

void Controller::isSkinFalse() {
    SaveSkin::isSkin1 = SaveSkin::isSkin2 = SaveSkin::isSkin3 = false;
    SaveSkin::isSkin4 = SaveSkin::isSkin5 = SaveSkin::isSkin6 = false;
}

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

platform::TimedSequence Controller::load() {
    // 32-bit steps on purpose: a hundred additions of 0.01 end just below 1
    // (0.99999934), so the bar fills 100 times and the button shows at 5.0 s.
    float fill = 0.01F;
    const std::uint64_t run_id = barRun_;
    platform::UiObject* button = btnInstall != nullptr ? &btnInstall->object() : nullptr;
    hide(button);
    co_await platform::wait_seconds(0.05);
    for (;;) {
        // The user left the install screen: this bar offers nothing any more.
        if (run_id != barRun_) co_return;
        if (loadingImage != nullptr) loadingImage->set_fill_amount(fill);
        fill += 0.01F;
        if (fill >= 1.0F) break;
        hide(button);
        co_await platform::wait_seconds(0.05);
    }
    show(button);
    LoadA = false;
}

void Controller::cancelInstall() {
    isDown = false;
    LoadA = true;
    ++barRun_;
}

void Controller::OpenHelp(platform::UiObject* scene) {
    helpFrom_ = nullptr;
    for (auto* slot : {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12, s13, s14, s15, s16, s17, s18}) {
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

platform::TimedSequence Controller::e() {
    co_await platform::wait_seconds(1.0);
    if (toast == nullptr) co_return;
    toast->set_text_key("saved_to_gallery");
    toast->object().show();
    co_await platform::wait_seconds(2.0);
    toast->object().hide();
}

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
    t.field("s1", &Controller::s1);
    t.field("s2", &Controller::s2);
    t.field("s3", &Controller::s3);
    t.field("s4", &Controller::s4);
    t.field("s5", &Controller::s5);
    t.field("s6", &Controller::s6);
    t.field("s7", &Controller::s7);
    t.field("s8", &Controller::s8);
    t.field("s9", &Controller::s9);
    t.field("s10", &Controller::s10);
    t.field("s11", &Controller::s11);
    t.field("s12", &Controller::s12);
    t.field("s13", &Controller::s13);
    t.field("s14", &Controller::s14);
    t.field("s15", &Controller::s15);
    t.field("s16", &Controller::s16);
    t.field("s17", &Controller::s17);
    t.field("s18", &Controller::s18);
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
