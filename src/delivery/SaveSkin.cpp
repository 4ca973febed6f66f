#include "delivery/SaveSkin.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "ads/AdsController.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "delivery/PrivateDataCopy.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/gallery.hpp"
#include "platform/log.hpp"
#include "platform/process_state.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"
#include "presenters/Notice.hpp"

namespace Tallowick::Ads {

namespace {

constexpr std::string_view kAlbum = "Skins Minecraft";

// What the gallery's completion and the routine share: the completion may
// come during the call (this machine) or later (a phone's plugin), and a
// refused permission is told apart only by the call's result.
struct SaveReply {
    SaveDone done;
    bool returned = false;
    std::optional<bool> early;  // a completion that came before the call returned

    void finish(SaveOutcome outcome) {
        if (!done) return;
        const SaveDone call = std::exchange(done, {});
        call(outcome);
    }
};

// Reads one packed skin and hands its bytes to the gallery as they are. With
// `report` set (the second skin) the outcome is also logged, as that routine
// always has. `done` hears how it ended, exactly once.
platform::TimedSequence save_skin(std::string skin, bool report, SaveDone done) {
    auto reply = std::make_shared<SaveReply>();
    reply->done = std::move(done);
    auto& files = platform::files();
    auto read = files.read(files.join(files.packed_assets_path(), skin));
    co_await read;
    // Every outcome but success is a failure: a data-processing error leaves
    // the bytes unusable, so they must not reach the gallery either.
    if (read.failed()) {
        platform::log().info(read.error());
        if (report) platform::log().info("SKIN NOT DOWNLOAD");
        reply->finish(SaveOutcome::Failed);
        co_return;
    }
    platform::GalleryPermission permission{};
    try {
        permission = platform::gallery().save_image(read.bytes(), kAlbum, skin,
                                                    [reply](bool saved, const std::string&) {
                                                        if (!reply->returned) {
                                                            reply->early = saved;
                                                            return;
                                                        }
                                                        reply->finish(saved ? SaveOutcome::Saved : SaveOutcome::Failed);
                                                    });
    } catch (const platform::Error& e) {
        reply->returned = true;
        platform::log().error("Cannot save " + std::string(skin) + " to the gallery: " + e.what());
        switch (e.kind()) {
            case platform::FailureKind::NoSpace: reply->finish(SaveOutcome::NoSpace); break;
            case platform::FailureKind::CannotWrite: reply->finish(SaveOutcome::CannotWrite); break;
            case platform::FailureKind::Duplicate:
            case platform::FailureKind::NotFound:
            case platform::FailureKind::Other: reply->finish(SaveOutcome::Failed); break;
        }
        co_return;
    } catch (const std::exception& e) {
        reply->returned = true;
        platform::log().error("Cannot save " + std::string(skin) + " to the gallery: " + e.what());
        reply->finish(SaveOutcome::Failed);
        co_return;
    }
    reply->returned = true;
    if (report) platform::log().info("SKIN DOWNLOAD");
    if (permission == platform::GalleryPermission::Denied) {
        reply->finish(SaveOutcome::Denied);
    } else if (reply->early) {
        reply->finish(*reply->early ? SaveOutcome::Saved : SaveOutcome::Failed);
    }
}

// Of the six skins' routines, only the second's also logs its outcome.
constexpr int kReportingSkin = 2;

}  // namespace

void SaveSkin::SaveSkinToGallery1() { request_save(1); }
void SaveSkin::SaveSkinToGallery2() { request_save(2); }
void SaveSkin::SaveSkinToGallery3() { request_save(3); }
void SaveSkin::SaveSkinToGallery4() { request_save(4); }
void SaveSkin::SaveSkinToGallery5() { request_save(5); }
void SaveSkin::SaveSkinToGallery6() { request_save(6); }

// The skin is only marked here; the save itself runs when the rewarded advert
// closes. No toast yet: "Saved" is said only once the picture is in the
// album, by whoever ran the save.
void SaveSkin::request_save(int skin) {
    isSkin(skin) = true;
    if (_AdsController != nullptr) _AdsController->ShowRewarded();
}

platform::TimedSequence SaveSkin::save(int skin, SaveDone done) {
    const auto* listed = vorkelmodsstudioemberleaf::skin(skin);
    if (listed == nullptr) throw std::out_of_range("the catalogue has no skin " + std::to_string(skin));
    return save_skin(listed->file, skin == kReportingSkin, std::move(done));
}
platform::TimedSequence SaveSkin::save1(SaveDone done) { return save(1, std::move(done)); }
platform::TimedSequence SaveSkin::save2(SaveDone done) { return save(2, std::move(done)); }
platform::TimedSequence SaveSkin::save3(SaveDone done) { return save(3, std::move(done)); }
platform::TimedSequence SaveSkin::save4(SaveDone done) { return save(4, std::move(done)); }
platform::TimedSequence SaveSkin::save5(SaveDone done) { return save(5, std::move(done)); }
platform::TimedSequence SaveSkin::save6(SaveDone done) { return save(6, std::move(done)); }

void SaveSkin::Toast() { run(e()); }

void SaveSkin::Save() { run(BeginDownloadingContent()); }

platform::TimedSequence SaveSkin::BeginDownloadingContent() {
    PrivateDataCopy copy = PrivateDataCopy::of_packed("furn.mcpack");
    if (!co_await copy) co_return;
    copy.write();
}

platform::TimedSequence SaveSkin::e() { return show_notice(toast, "saved_to_gallery", 2.0); }

namespace {
const platform::Registration<SaveSkin> registration{"SaveSkin", [](auto& t) {
    t.field("toast", &SaveSkin::toast);
    t.field("_AdsController", &SaveSkin::_AdsController);
    t.field("_Controller", &SaveSkin::_Controller, "Controller");
    t.operation("SaveSkinToGallery1", &SaveSkin::SaveSkinToGallery1);
    t.operation("SaveSkinToGallery2", &SaveSkin::SaveSkinToGallery2);
    t.operation("SaveSkinToGallery3", &SaveSkin::SaveSkinToGallery3);
    t.operation("SaveSkinToGallery4", &SaveSkin::SaveSkinToGallery4);
    t.operation("SaveSkinToGallery5", &SaveSkin::SaveSkinToGallery5);
    t.operation("SaveSkinToGallery6", &SaveSkin::SaveSkinToGallery6);
    t.operation("Toast", &SaveSkin::Toast);
    t.operation("Save", &SaveSkin::Save);
}};
}  // namespace

}  // namespace Tallowick::Ads
