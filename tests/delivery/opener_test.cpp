// The content-opener wrapper and the download sample.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "delivery/AndroidContentOpenerWrapper.hpp"
#include "hosts/headless/headless_host.hpp"
#include "platform/errors.hpp"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The path is appended to this text, so an empty path logs the bare prefix with its trailing
// space.
constexpr const char* kMissingFile = "File does not exist at path or permission denied: ";

class OpenContentTest : public testing::Test {
protected:
    // OpenContent refuses paths without a file, so tests that should reach the bridge need a real
    // one. The unnamed stream closes at the end of its statement, so the file is complete before
    // the path is returned.
    std::string make_file(const std::string& name) {
        const auto path = host.files.data / name;
        std::ofstream(path) << "contents";
        return path.string();
    }

    hosts::HeadlessHost host;
};

TEST_F(OpenContentTest, EmptyPathLogsAndLeavesTheBridgeAlone) {
    AndroidContentOpenerWrapper::OpenContent("");
    EXPECT_THAT(host.log.lines, ElementsAre(hosts::RecordingLog::Line{platform::LogLevel::Error, kMissingFile}));
    // The check comes before any Java call, so not even the plugin class is looked up.
    EXPECT_TRUE(host.java.calls.empty());
}

TEST_F(OpenContentTest, MissingFileLogsItsPathAndLeavesTheBridgeAlone) {
    // Only the path is built and no file is created, so the lookup fails on a well-formed name.
    const std::string path = (host.files.data / "absent.mcpack").string();
    AndroidContentOpenerWrapper::OpenContent(path);
    EXPECT_THAT(host.log.lines,
                ElementsAre(hosts::RecordingLog::Line{platform::LogLevel::Error, kMissingFile + path}));
    EXPECT_TRUE(host.java.calls.empty());
}

TEST_F(OpenContentTest, TwoCallsLookUpThePluginAndTheActivityOnce) {
    const std::string first = make_file("1.mcpack");
    const std::string second = make_file("2.mcaddon");

    AndroidContentOpenerWrapper::OpenContent(first);
    AndroidContentOpenerWrapper::OpenContent(second);

    EXPECT_THAT(host.java.opened, ElementsAre(first, second));
    // Without the cache two opens would need four class lookups; the second open must add none.
    EXPECT_EQ(host.java.count("find_class"), 2U);  // the plugin class, then the player class
    EXPECT_EQ(host.java.calls.front().target, EMBERLEAF_CONTENT_OPENER_CLASS);
    EXPECT_EQ(host.java.count("get_static_field"), 1U);
    // What is left alive is exactly the two cached handles: the player class
    // was let go after the activity was read.
    EXPECT_EQ(host.java.live_refs(), 2);
    EXPECT_TRUE(host.log.lines.empty());
}

TEST_F(OpenContentTest, FailedActivityReadReleasesThePlayerClassAndReachesTheCaller) {
    const std::string path = make_file("1.mcpack");
    // Makes the read of the activity field fail after both classes have been found, the point at
    // which the player class is still held and could leak.
    host.java.fail.insert(std::string(platform::kCurrentActivityField));

    // The wrapper lets the Java error through to its caller, unlike a missing file, which it only
    // logs.
    EXPECT_THROW(AndroidContentOpenerWrapper::OpenContent(path), platform::JavaError);
    EXPECT_EQ(host.java.live_refs(), 1);  // only the plugin class is kept
    EXPECT_THAT(host.java.opened, IsEmpty());

    // Nothing wrong was cached: the next call reads the activity and opens.
    AndroidContentOpenerWrapper::OpenContent(path);
    EXPECT_THAT(host.java.opened, ElementsAre(path));
}

TEST_F(OpenContentTest, AbsentActivityIsReadAgainNextTime) {
    const std::string path = make_file("1.mcpack");
    // Here the field read itself goes through but yields no activity. That must throw as well, and
    // the absence must not be remembered as a result.
    host.java.activity_absent = true;
    EXPECT_THROW(AndroidContentOpenerWrapper::OpenContent(path), platform::JavaError);

    host.java.activity_absent = false;
    AndroidContentOpenerWrapper::OpenContent(path);
    // One read found nothing and one found the activity, so the count of two proves that the
    // second call asked again.
    EXPECT_EQ(host.java.count("get_static_field"), 2U);
    EXPECT_THAT(host.java.opened, ElementsAre(path));
}

TEST_F(OpenContentTest, MissingPluginClassReachesTheCaller) {
    const std::string path = make_file("1.mcpack");
    // The prefix ties the failure to the lookup of this one class. As it is the first thing looked
    // up, nothing has been acquired yet and no handle may remain.
    host.java.fail.insert(std::string("find_class:") + EMBERLEAF_CONTENT_OPENER_CLASS);
    EXPECT_THROW(AndroidContentOpenerWrapper::OpenContent(path), platform::JavaError);
    EXPECT_EQ(host.java.live_refs(), 0);
}

// ---- the download sample ----------------------------------------------------

constexpr const char* kUrl = "https://downloads.test/frog.gif";

class OpenFileExampleTest : public testing::Test {
protected:
    void SetUp() override {
        // The raw string is cut in two so that kUrl can be spliced in as the downloadURL field.
        // The quad starts red, which lets the tests see the change to green.
        host.load_scene_json(std::string(R"({"roots": [{"name": "Canvas", "children": [
            {"name": "Quad", "image": {"color": "#ff0000"}},
            {"name": "Sample", "components": [{"type": "OpenFileExample",
                "fields": {"quad": "Canvas/Quad", "downloadURL": ")") +
                             kUrl + R"("}}]}]}]})");
        host.log.clear();
    }

    // The file name belongs to the sample and is not taken from the address, which ends in
    // frog.gif.
    std::string gif_path() const { return (host.files.data / "frogGIF.gif").string(); }

    hosts::HeadlessHost host;
};

TEST_F(OpenFileExampleTest, PressDownloadsWritesAndOpensTheFile) {
    // Includes 0 and 255, so a body handled as text would not compare equal.
    const std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 0, 1, 2, 255};
    host.files.put_url(kUrl, platform::ReadOutcome::Success, gif);

    host.primary_button();
    // Checked before the clock moves: the colour changes on the press itself and does not wait for
    // the download.
    EXPECT_EQ(host.node("Canvas/Quad").find_image()->color(), (platform::Color{0.0F, 1.0F, 0.0F, 1.0F}));
    host.advance(0.1);

    EXPECT_THAT(host.files.reads, ElementsAre(kUrl));
    EXPECT_EQ(host.files.data_file("frogGIF.gif"), gif);
    EXPECT_THAT(host.java.opened, ElementsAre(gif_path()));
}

// One second passes without input, so neither loading the scene nor the passing of frames may
// start a download.
TEST_F(OpenFileExampleTest, NoPressNoDownload) {
    host.advance(1.0);
    EXPECT_THAT(host.files.reads, IsEmpty());
    EXPECT_EQ(host.node("Canvas/Quad").find_image()->color(), (platform::Color{1.0F, 0.0F, 0.0F, 1.0F}));
}

TEST_F(OpenFileExampleTest, FailedDownloadIsLoggedAndTheQuadStillTurnsGreen) {
    for (const auto outcome : {platform::ReadOutcome::ProtocolError, platform::ReadOutcome::DataProcessingError}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        host.log.clear();
        // Part of a body arrives along with the failure. The outcome decides, so those two bytes
        // must not be saved or opened.
        host.files.put_url(kUrl, outcome, {'G', 'I'}, "HTTP/1.1 404 Not Found");
        host.primary_button();
        host.advance(0.1);

        EXPECT_THAT(host.log.texts(platform::LogLevel::Info), ElementsAre("HTTP/1.1 404 Not Found"));
        EXPECT_FALSE(host.files.data_file("frogGIF.gif").has_value());
        EXPECT_THAT(host.java.opened, IsEmpty());
        EXPECT_EQ(host.node("Canvas/Quad").find_image()->color(), (platform::Color{0.0F, 1.0F, 0.0F, 1.0F}));
    }
}

TEST_F(OpenFileExampleTest, FailedWriteKeepsTheEarlierFileAndOpensNothing) {
    host.files.put_url(kUrl, platform::ReadOutcome::Success, {'G', 'I', 'F', '1'});
    host.primary_button();
    host.advance(0.1);
    host.java.opened.clear();

    // The two bodies differ only in their last byte, which tells whether the earlier file survived
    // the failed write.
    host.files.put_url(kUrl, platform::ReadOutcome::Success, {'G', 'I', 'F', '2'});
    host.files.fail_writes = "Read-only file system";
    host.primary_button();
    host.advance(0.1);

    EXPECT_EQ(host.files.data_file("frogGIF.gif"), (std::vector<std::uint8_t>{'G', 'I', 'F', '1'}));
    EXPECT_THAT(host.java.opened, IsEmpty());
    EXPECT_EQ(host.files.live_reads(), 0);
}

TEST_F(OpenFileExampleTest, EveryPressStartsOneMoreDownload) {
    host.files.put_url(kUrl, platform::ReadOutcome::Success, {'G', 'I', 'F'});
    // Both presses come before any time passes, so the downloads overlap. Each reads, writes and
    // opens for itself, and both reads must be released at the end.
    host.primary_button();
    host.primary_button();
    host.advance(0.1);
    EXPECT_EQ(host.files.reads.size(), 2U);
    EXPECT_THAT(host.java.opened, ElementsAre(gif_path(), gif_path()));
    EXPECT_EQ(host.files.live_reads(), 0);
}

}  // namespace
