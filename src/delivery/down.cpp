#include "delivery/down.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/SelectMod.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "delivery/AndroidContentOpenerWrapper.hpp"
#include "delivery/PrivateDataCopy.hpp"
#include "platform/content_opener.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"
#include "presenters/Notice.hpp"

namespace Tallowick::Ads {

namespace {

constexpr double kNoticeSeconds = 4.0;

}  // namespace

// The package is copied byte for byte; the installer never looks inside it.
// The read is released on every way out of here, a failed write included.
platform::TimedSequence down::install(std::string package) {
    auto& files = platform::files();
    PrivateDataCopy received = PrivateDataCopy::of_packed(package);
    // A data-processing error is as much a failure as the other two: its
    // bytes may be cut short, and Minecraft must never be handed a broken
    // package.
    if (!co_await received) {
        // The package shipped with the app: nothing the user wrote, and
        // nothing a retry mends, yet the page must not stay as it was.
        platform::log().error("Cannot install " + std::string(package) + ": " + received.error());
        received.release();
        InstallFailed.run();
        run(say("install_unreadable"));
        co_return;
    }
    std::string copy;
    bool written = false;
    bool handed_on = false;
    platform::FailureKind failure = platform::FailureKind::Other;
    // Listening before the hand-off, so its report cannot come first.
    std::optional<platform::HandOffWait> handed;
    try {
        // Opened only once the copy is complete; a failed write leaves any
        // earlier copy as it was.
        copy = received.write();
        written = true;
        if (auto* reports = platform::handoffs()) handed.emplace(*reports, copy);
        // The opener only logs a missing file; no report would follow.
        if (!files.file_exists(copy)) throw platform::Error(copy + " is gone right after it was written");
        AndroidContentOpenerWrapper::OpenContent(copy);
        handed_on = true;
    } catch (const platform::Error& e) {
        failure = e.kind();
        platform::log().error("Cannot install " + std::string(package) + ": " + e.what());
    } catch (const std::exception& e) {
        platform::log().error("Cannot install " + std::string(package) + ": " + e.what());
    }
    received.release();
    bool already = false;
    bool missing = false;
    if (handed_on && handed) {
        // Minecraft (or what stands in for it) says whether it took the file.
        co_await handed->report();
        // A duplicate changed nothing, yet Minecraft has the add-on: that is
        // what the user came for, so it ends as an install that worked.
        already = !handed->ok() && handed->kind() == platform::FailureKind::Duplicate;
        missing = !handed->ok() && handed->kind() == platform::FailureKind::NotFound;
        if (missing) {
            platform::log().info("Not installed " + std::string(package) + ": " + handed->reason());
        } else if (already) {
            platform::log().info("Installed " + std::string(package) + " already: " + handed->reason());
        } else if (!handed->ok()) {
            platform::log().error("Cannot install " + std::string(package) + ": " + handed->reason());
            failure = handed->kind();
            handed_on = false;
        }
    }
    if (missing) {
        // Not a failure of the copy: it is there, waiting for a Minecraft.
        NotInMinecraft.run();
        run(say("install_not_found"));
        co_return;
    }
    if (handed_on) {
        if (done != nullptr) done->show();
        Installed.run();
        if (already) run(say("install_already"));
        co_return;
    }
    InstallFailed.run();
    if (!written) {
        // The copy into the app's own data folder.
        switch (failure) {
            case platform::FailureKind::NoSpace: run(say("install_no_space")); break;
            case platform::FailureKind::CannotWrite: run(say("install_cannot_write")); break;
            case platform::FailureKind::Duplicate:
            case platform::FailureKind::NotFound:
            case platform::FailureKind::Other: run(say("install_failed")); break;
        }
        co_return;
    }
    switch (failure) {
        case platform::FailureKind::NoSpace: run(say("hand_off_no_space")); break;
        case platform::FailureKind::CannotWrite: run(say("hand_off_cannot_write")); break;
        case platform::FailureKind::Duplicate:
        case platform::FailureKind::NotFound:
        case platform::FailureKind::Other: run(say("hand_off_failed")); break;
    }
}

platform::TimedSequence down::say(std::string_view key) { return show_notice(notice, std::string(key), kNoticeSeconds); }

void down::OpenFile1() { open(SelectMod::MOD); }
void down::OpenFile2() { open(2); }
void down::OpenFile3() { open(3); }

// A number the table has no add-on for (the skins' preview) installs
// nothing.
void down::open(int addon) {
    if (vorkelmodsstudioemberleaf::addon(addon) != nullptr) run(BeginDownloadingContent(addon));
}

platform::TimedSequence down::BeginDownloadingContent(int addon) {
    return install(vorkelmodsstudioemberleaf::addon(addon)->file);
}
platform::TimedSequence down::BeginDownloadingContent1() { return BeginDownloadingContent(1); }
platform::TimedSequence down::BeginDownloadingContent2() { return BeginDownloadingContent(2); }
platform::TimedSequence down::BeginDownloadingContent3() { return BeginDownloadingContent(3); }

namespace {
const platform::Registration<down> registration{"down", [](auto& t) {
    t.field("notice", &down::notice);
    t.field("done", &down::done);
    t.operation("OpenFile1", &down::OpenFile1);
    t.operation("OpenFile2", &down::OpenFile2);
    t.operation("OpenFile3", &down::OpenFile3);
}};
}  // namespace

}  // namespace Tallowick::Ads
