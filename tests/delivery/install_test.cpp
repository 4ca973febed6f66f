// The add-on installer: from the packed package to the copy that Android opens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/SelectMod.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "hosts/headless/headless_host.hpp"

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using C = vorkelmodsstudioemberleaf;
using Tallowick::Ads::SelectMod;

// Presses install buttons in a headless scene and follows each package from the packed files to
// its copy in the data folder and on to the Java bridge that opens it. A press begins the read,
// and advancing the host's clock lets the install run to its end, so checks come after an advance
// unless they are about the waiting itself. Results are read from the host's records: files read
// and written, paths opened, and log lines. Failures are injected through the same host, and they
// must leave no read open, no partial file and nothing opened.
constexpr const char* kScene = R"({"roots": [{"name": "Canvas", "children": [
    {"name": "Installer", "components": [{"type": "down"}]},
    {"name": "Install1", "button": [{"target": "Canvas/Installer", "component": "down", "operation": "OpenFile1"}]},
    {"name": "Install2", "button": [{"target": "Canvas/Installer", "component": "down", "operation": "OpenFile2"}]},
    {"name": "Install3", "button": [{"target": "Canvas/Installer", "component": "down", "operation": "OpenFile3"}]}
]}]})";

// Every byte value, so that a text-mode copy or a truncation shows.
std::vector<std::uint8_t> package_bytes(std::uint8_t tag) {
    // Gives 260 bytes: the 256 values, the tag, a zero and a line ending. The tag alone differs
    // between packages, so a mixed-up package shows as a different byte at index 256.
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 256; ++i) out.push_back(static_cast<std::uint8_t>(i));
    out.push_back(tag);
    out.push_back(0);
    out.push_back('\r');
    out.push_back('\n');
    return out;
}

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

void prepare(hosts::HeadlessHost& host) {
    host.files.put_packed(std::string(C::FileName1), package_bytes(1));
    host.files.put_packed(std::string(C::FileName2), package_bytes(2));
    host.files.put_packed(std::string(C::FileName3), package_bytes(3));
    // The fourth package is packed under the name its table entry gives, so this also needs the
    // table to have a fourth entry.
    host.files.put_packed(C::addon(4)->file, package_bytes(4));
    host.load_scene_json(kScene);
    // Cleared last, so that tests which count log lines see the install's own and none from
    // loading the scene.
    host.log.clear();
}

class InstallTest : public testing::Test {
protected:
    void SetUp() override { prepare(host); }

    // The write and open records hold full paths, so expected names are put under the data folder
    // first.
    std::string data_path(std::string_view name) const { return (host.files.data / name).string(); }

    // Lists whatever is in the folder, so a leftover temporary file would show too. Directory
    // order is unspecified, so compare the result in order only when at most one name is expected.
    std::vector<std::string> data_folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(host.files.data))
            names.push_back(entry.path().filename().string());
        return names;
    }

    hosts::HeadlessHost host;
};

TEST(Install, OpenFile1InstallsThePackageThatModSelects) {
    struct Case {
        std::int32_t mod;
        std::string_view package;  // empty: nothing is installed
    };
    // The fourth entry is the skin pack; past the table, and the skins'
    // preview, nothing is installed.
    const std::int32_t past = C::addon_count() + 1;
    for (const Case c : {Case{1, C::FileName1}, Case{2, C::FileName2}, Case{3, C::FileName3},
                         Case{4, "EmberleafSkins.mcpack"}, Case{past, {}}, Case{SelectMod::kSkinsPreview, {}}}) {
        SCOPED_TRACE(c.mod);
        // A new host for each case keeps its write and open records down to that one install. MOD
        // is static and not part of the host, so it is set anew each time.
        hosts::HeadlessHost fresh;
        prepare(fresh);
        SelectMod::MOD = c.mod;

        fresh.press("Canvas/Install1");
        fresh.advance(0.1);

        // With nothing selected the install must stop before reading, not just before opening.
        if (c.package.empty()) {
            EXPECT_THAT(fresh.files.reads, IsEmpty());
            EXPECT_THAT(fresh.java.opened, IsEmpty());
            continue;
        }
        // For mod 4 this is EmberleafSkins.mcpack in the data folder. The same path has to be
        // written and then opened, which shows that Android gets the copy and not the packed file.
        const std::string copy = (fresh.files.data / c.package).string();
        EXPECT_THAT(fresh.files.writes, ElementsAre(copy));
        EXPECT_THAT(fresh.java.opened, ElementsAre(copy));
    }
}

// MOD is left alone here, so its starting value of 1 has to lead to the first package.
TEST_F(InstallTest, ModStartsAtTheFirstAddOn) {
    host.press("Canvas/Install1");
    host.advance(0.1);
    EXPECT_THAT(host.java.opened, ElementsAre(data_path(C::FileName1)));
}

TEST_F(InstallTest, OpenFile2AndOpenFile3IgnoreMod) {
    // If either handler looked at MOD, the first package would turn up among the opened files.
    SelectMod::MOD = 1;
    host.press("Canvas/Install3");
    host.press("Canvas/Install2");
    host.advance(0.1);
    // Both installs finish within one advance, yet they open in the order of the presses, 3 before
    // 2.
    EXPECT_THAT(host.java.opened, ElementsAre(data_path(C::FileName3), data_path(C::FileName2)));
}

TEST_F(InstallTest, CopyIsByteIdenticalAndASecondInstallReplacesIt) {
    host.press("Canvas/Install1");
    host.advance(0.1);
    EXPECT_EQ(host.files.data_file(std::string(C::FileName1)), package_bytes(1));

    // The new content is 28 bytes against 260 before, so a copy written over the old one without
    // shortening it would keep an old tail and fail the comparison.
    host.files.put_packed(std::string(C::FileName1), text_bytes("a newer build of the package"));
    host.press("Canvas/Install1");
    host.advance(0.1);

    EXPECT_EQ(host.files.data_file(std::string(C::FileName1)), text_bytes("a newer build of the package"));
    EXPECT_THAT(host.java.opened, ElementsAre(data_path(C::FileName1), data_path(C::FileName1)));
    // A single name shows that the copy was replaced in place, with no second or temporary file
    // beside it.
    EXPECT_THAT(data_folder(), ElementsAre(std::string(C::FileName1)));
    EXPECT_EQ(host.files.live_reads(), 0);
}

// A package of the app's own that cannot be read (gone, a dangling link, a
// failing disk) ends the install as failed, with the reason in the log as an
// error and on the notice; nothing is written or opened.
TEST_F(InstallTest, MissingPackageSaysNotInstalledAndWritesNothing) {
    // Taken away after prepare has packed it, so the read is the step that fails.
    std::filesystem::remove(host.files.packed / std::string(C::FileName2));
    host.press("Canvas/Install2");
    host.advance(0.1);

    // Exactly two lines, the reader's reason and then the installer's error that repeats it. The
    // count is asserted first because the next checks index into the lines.
    ASSERT_EQ(host.log.lines.size(), 2U);
    EXPECT_EQ(host.log.lines[0].level, platform::LogLevel::Info);
    EXPECT_THAT(host.log.lines[0].text, HasSubstr(std::string(C::FileName2)));
    EXPECT_THAT(host.log.texts(platform::LogLevel::Error),
                ElementsAre(AllOf(HasSubstr("Cannot install " + std::string(C::FileName2)),
                                  HasSubstr(host.log.lines[0].text))));
    EXPECT_THAT(data_folder(), IsEmpty());
    EXPECT_THAT(host.java.opened, IsEmpty());
    EXPECT_EQ(host.files.live_reads(), 0);
}

TEST_F(InstallTest, EveryFailedReadIsLoggedAndNothingIsWrittenOrOpened) {
    const std::string path = (host.files.packed / std::string(C::FileName1)).string();
    for (const auto outcome : {platform::ReadOutcome::ConnectionError, platform::ReadOutcome::ProtocolError,
                               platform::ReadOutcome::DataProcessingError}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        host.log.clear();
        // Set again in each round for the outcome under test. The text given here must come
        // through unchanged as the info line and again after "Cannot install" in the error.
        host.files.fail_read(path, outcome, "the read of " + path + " broke off");
        host.press("Canvas/Install1");
        host.advance(0.1);

        EXPECT_THAT(host.log.texts(platform::LogLevel::Info), ElementsAre("the read of " + path + " broke off"));
        EXPECT_THAT(host.log.texts(platform::LogLevel::Error),
                    ElementsAre("Cannot install " + std::string(C::FileName1) + ": the read of " + path + " broke off"));
        EXPECT_THAT(data_folder(), IsEmpty());
        EXPECT_THAT(host.java.opened, IsEmpty());
    }
}

TEST_F(InstallTest, FailedWriteKeepsThePreviousCopyAndOpensNothing) {
    host.press("Canvas/Install1");
    host.advance(0.1);
    // Forgets the first, successful install, so the empty list further down speaks of the failed
    // one alone.
    host.java.opened.clear();

    host.files.put_packed(std::string(C::FileName1), text_bytes("newer"));
    host.files.fail_writes = "No space left on device";
    host.press("Canvas/Install1");
    host.advance(0.1);

    // The old 260 bytes must survive, so the installer may not empty or overwrite the target until
    // the new content is fully written.
    EXPECT_EQ(host.files.data_file(std::string(C::FileName1)), package_bytes(1));
    EXPECT_THAT(data_folder(), ElementsAre(std::string(C::FileName1)));
    EXPECT_THAT(host.java.opened, IsEmpty());
    EXPECT_EQ(host.files.live_reads(), 0);
    EXPECT_THAT(host.log.texts(platform::LogLevel::Error), ElementsAre(HasSubstr("No space left on device")));
}

TEST_F(InstallTest, BridgeFailureEndsTheInstallAndTheAppGoesOn) {
    // Inserted once, while the second press below is expected to open the file, so the failure
    // uses itself up on the first call.
    host.java.fail.insert("OpenContent");
    host.press("Canvas/Install1");
    host.advance(0.1);

    EXPECT_THAT(host.java.opened, IsEmpty());
    EXPECT_EQ(host.files.live_reads(), 0);
    EXPECT_THAT(host.log.texts(platform::LogLevel::Error), ElementsAre(HasSubstr("injected failure")));

    host.press("Canvas/Install1");
    host.advance(0.1);
    EXPECT_THAT(host.java.opened, ElementsAre(data_path(C::FileName1)));
}

TEST_F(InstallTest, InstallEndedWhileWaitingReleasesItsReadAndWritesNothing) {
    host.press("Canvas/Install1");
    // Checked before the clock moves: the press has already started the read, so there is
    // something to release when the installer goes away.
    ASSERT_EQ(host.files.live_reads(), 1);

    // Hiding the node ends the install while it waits. The advance after it gives a wrongly
    // surviving install the chance to write or open something.
    host.node("Canvas/Installer").hide();
    host.advance(0.1);

    EXPECT_EQ(host.files.live_reads(), 0);
    EXPECT_THAT(data_folder(), IsEmpty());
    EXPECT_THAT(host.java.opened, IsEmpty());
}

// The notice says what failed as soon as it is known and stays four seconds.
TEST(Install, FailedCopySaysSoOnItsNoticeForFourSeconds) {
    hosts::HeadlessHost host;
    host.files.put_packed(std::string(C::FileName1), package_bytes(1));
    // Built here because the shared scene has no notice. The notice starts hidden, so seeing it
    // means the installer showed it.
    host.load_scene_json(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Installer", "components": [{"type": "down", "fields": {"notice": "Canvas/Notice"}}]},
        {"name": "Notice", "active": false, "text": {"value": ""}},
        {"name": "Install1", "button": [{"target": "Canvas/Installer", "component": "down", "operation": "OpenFile1"}]}
    ]}]})");
    host.files.fail_writes = "Input/output error";
    host.press("Canvas/Install1");
    host.advance(0.01);
    ASSERT_TRUE(host.visible("Canvas/Notice"));
    EXPECT_EQ(host.node("Canvas/Notice").find_text()->text(), "Not installed: the copy could not be written. Try again.");
    // Brings the clock to 3.99 seconds after the press, just inside the four; the next 0.02 takes
    // it to 4.01, just past them.
    host.advance(3.98);
    EXPECT_TRUE(host.visible("Canvas/Notice"));
    host.advance(0.02);
    EXPECT_FALSE(host.visible("Canvas/Notice"));
    EXPECT_THAT(host.java.opened, IsEmpty());
}

TEST(Install, AnUnreadablePackageSaysNotInstalledOnItsNotice) {
    hosts::HeadlessHost host;
    host.load_scene_json(R"({"roots": [{"name": "Canvas", "children": [
        {"name": "Installer", "components": [{"type": "down", "fields": {"notice": "Canvas/Notice"}}]},
        {"name": "Notice", "active": false, "text": {"value": ""}},
        {"name": "Install1", "button": [{"target": "Canvas/Installer", "component": "down", "operation": "OpenFile1"}]}
    ]}]})");
    // No package was packed in this host, so the read fails without injection. The advice differs
    // from that of a failed write, since trying again would not bring the file back.
    host.press("Canvas/Install1");
    host.advance(0.01);
    ASSERT_TRUE(host.visible("Canvas/Notice"));
    EXPECT_EQ(host.node("Canvas/Notice").find_text()->text(),
              "Not installed: its file cannot be read. Reinstall the app.");
}

TEST_F(InstallTest, TwoInstallsOfTheSamePackageBothWriteAndOpen) {
    // Both presses come before the clock moves, so two installs of one target overlap. Each must
    // open its copy, and the file must be whole at the end.
    host.press("Canvas/Install2");
    host.press("Canvas/Install2");
    host.advance(0.1);
    EXPECT_THAT(host.java.opened, ElementsAre(data_path(C::FileName2), data_path(C::FileName2)));
    EXPECT_EQ(host.files.data_file(std::string(C::FileName2)), package_bytes(2));
}

}  // namespace
