#include "delivery/down.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/SelectMod.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "delivery/AndroidContentOpenerWrapper.hpp"
#include "platform/content_opener.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

namespace Tallowick::Ads {

namespace {

constexpr double kNoticeSeconds = 4.0;

}  // namespace

// The package is copied byte for byte; the installer never looks inside it.
// The read is released on every way out of here, a failed write included.
platform::TimedSequence down::install(std::string_view package) {
    auto& files = platform::files();
    auto read = files.read(files.join(files.packed_assets_path(), package));
    co_await read;
    // A data-processing error is as much a failure as the other two: its
    // bytes may be cut short, and Minecraft must never be handed a broken
    // package.
    if (read.failed()) {
        platform::log().info(read.error());
        co_return;
    }
    std::string copy;
    bool written = false;
    bool handed_on = false;
    // Listening before the hand-off, so its report cannot come first.
    std::optional<platform::HandOffWait> handed;
    try {
        // Opened only once the copy is complete; a failed write leaves any
        // earlier copy as it was.
        copy = files.join(files.private_data_path(), package);
        files.write_received_bytes(copy, read);
        written = true;
        if (auto* reports = platform::handoffs()) handed.emplace(*reports, copy);
        // The opener only logs a missing file; no report would follow.
        if (!files.file_exists(copy)) throw platform::Error(copy + " is gone right after it was written");
        AndroidContentOpenerWrapper::OpenContent(copy);
        handed_on = true;
    } catch (const std::exception& e) {
        platform::log().error("Cannot install " + std::string(package) + ": " + e.what());
    }
    read.release();
    if (handed_on && handed) {
        // Minecraft (or what stands in for it) says whether it took the file.
        co_await handed->report();
        if (!handed->ok()) {
            platform::log().error("Cannot install " + std::string(package) + ": " + handed->reason());
            handed_on = false;
        }
    }
    if (handed_on) {
        Installed.run();
        co_return;
    }
    InstallFailed.run();
    if (notice == nullptr) co_return;
    notice->set_text_key(written ? "hand_off_failed" : "install_failed");
    notice->object().show();
    co_await platform::wait_seconds(kNoticeSeconds);
    notice->object().hide();
}

void down::OpenFile1() {
    switch (SelectMod::MOD) {
        case 1: run(BeginDownloadingContent1()); break;
        case 2: run(BeginDownloadingContent2()); break;
        case 3: run(BeginDownloadingContent3()); break;
        default: break;
    }
}

void down::OpenFile2() { run(BeginDownloadingContent2()); }
void down::OpenFile3() { run(BeginDownloadingContent3()); }

platform::TimedSequence down::BeginDownloadingContent1() { return install(vorkelmodsstudioemberleaf::FileName1); }
platform::TimedSequence down::BeginDownloadingContent2() { return install(vorkelmodsstudioemberleaf::FileName2); }
platform::TimedSequence down::BeginDownloadingContent3() { return install(vorkelmodsstudioemberleaf::FileName3); }

namespace {
const platform::Registration<down> registration{"down", [](auto& t) {
    t.field("notice", &down::notice);
    t.operation("OpenFile1", &down::OpenFile1);
    t.operation("OpenFile2", &down::OpenFile2);
    t.operation("OpenFile3", &down::OpenFile3);
}};
}  // namespace

}  // namespace Tallowick::Ads
