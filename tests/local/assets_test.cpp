// Where the packed assets are found, and the file:// addresses of files among
// them (the shipped privacy policy), checked against another URL reader.
#include <curl/curl.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/local/local_platform.hpp"
#include "hosts/local/paths.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using hosts::local::find_assets_folder;
using testing::ElementsAre;
using testing::HasSubstr;

// A folder name with a blank and letters outside ASCII, as users have them.
const std::string kAwkward = "Ember leaf \xC3\xBC\xD0\xB6";  // "Ember leaf üж"

// Creates missing parents too and accepts a folder that is already there, then hands the path
// back, so a test can make a folder and name it in one expression.
fs::path make_folder(const fs::path& p) {
    fs::create_directories(p);
    return p;
}

TEST(AssetsFolder, BesideTheProgramThenXdgDataDirsInOrder) {
    local_test::ScratchDir dir;
    const fs::path prefix = dir / kAwkward;
    // Neither this program nor its bin folder is created: the search must work from the path
    // alone, going from <prefix>/bin/emberleaf to <prefix>/share/emberleaf/assets.
    const fs::path program = prefix / "bin" / "emberleaf";
    const fs::path first = dir / "first";
    const fs::path second = dir / "second";
    // The first data folder gets no assets, in fact it does not exist at all, so the search has to
    // pass over it and go on to the second.
    make_folder(second / "emberleaf" / "assets");

    struct Case {
        const char* name;
        bool beside_program;
        const char* xdg_data_dirs;
        fs::path found;
    };
    const std::string both = first.string() + ":" + second.string();
    // Two things at once: "share" is not absolute and must be skipped, and the trailing slash of
    // the second entry must make no difference to the path found.
    const std::string relative_first = "share:" + second.string() + "/";
    // The cases hold bare pointers into the strings and paths above, which therefore have to
    // outlive the loop. They also share one scratch folder, so the loop sets up or clears the
    // folder beside the program for each case.
    const std::vector<Case> cases{
        {"an installed prefix finds its own", true, both.c_str(), prefix / "share/emberleaf/assets"},
        {"then the first data folder holding them", false, both.c_str(), second / "emberleaf/assets"},
        {"relative entries are ignored", false, relative_first.c_str(), second / "emberleaf/assets"},
        {"only the data folders named are looked in", false, first.c_str(), {}},
    };
    for (const auto& c : cases) {
        if (c.beside_program) {
            make_folder(prefix / "share/emberleaf/assets");
        } else {
            // Clears what the first case made. Left in place, it would be found before the data
            // folders are looked at, and the later cases would test nothing.
            fs::remove_all(prefix / "share");
        }
        std::vector<fs::path> tried;
        const auto found = find_assets_folder(program, c.xdg_data_dirs, tried);
        // An empty path stands for "nothing found", which is what the last case expects.
        EXPECT_EQ(found.value_or(fs::path{}), c.found) << c.name;
        ASSERT_FALSE(tried.empty()) << c.name;
        // The place beside the program is listed first even when the assets turn up elsewhere, so
        // the list shows the order of the search and not just its result.
        EXPECT_EQ(tried.front(), prefix / "share/emberleaf/assets") << c.name;
        if (!found) {
            // Exactly two entries: once data folders are named, the standard ones under /usr must
            // not be added to them.
            EXPECT_THAT(tried, ElementsAre(prefix / "share/emberleaf/assets", first / "emberleaf/assets"));
        }
    }
}

TEST(AssetsFolder, WithoutXdgDataDirsTheStandardFoldersAreLookedIn) {
    // Both values have to give the same list: the folder beside the program, then the two standard
    // folders, /usr/local/share ahead of /usr/share.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        std::vector<fs::path> tried;
        find_assets_folder("/nowhere/bin/emberleaf", unset, tried);
        EXPECT_THAT(tried, ElementsAre("/nowhere/share/emberleaf/assets", "/usr/local/share/emberleaf/assets",
                                       "/usr/share/emberleaf/assets"));
    }
}

TEST(AssetsFolder, AFolderGivenMustExist) {
    local_test::ScratchDir dir;
    runtime::UiQueue queue;
    local_test::RecordingUi ui;
    hosts::local::Options options;
    options.log_to_stderr = false;
    // The data and gallery folders lie in the scratch folder, which leaves the assets folder as
    // the one setting at fault.
    options.data_dir = dir / "data";
    options.gallery_dir = dir / "gallery";
    options.assets_dir = dir / "no such assets";
    // The constructor itself must throw, so the lambda does no more than build a temporary. The
    // message has to name both the option and the folder.
    EXPECT_THAT([&] { hosts::local::LocalPlatform(options, queue, ui, std::make_unique<local_test::RecordingPrograms>()); },
                testing::ThrowsMessage<platform::Error>(HasSubstr("--assets " + (dir / "no such assets").string() +
                                                                  ": no such folder")));
}

// Write callback for libcurl, which may hand over a body in several pieces, hence the append.
// Returning a number other than size * count would make libcurl abort the transfer with a write
// error.
size_t collect(char* data, size_t size, size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// What another program reads at `url`: libcurl decodes file:// URLs itself.
std::string read_with_curl(const std::string& url) {
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // curl_easy_setopt is variadic, so its arguments are not converted to what libcurl expects:
    // collect must have the callback's signature, and the next option must pass a std::string*, as
    // collect casts it back to one.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    // A failure comes back as text in place of the body. The comparison in the test then fails and
    // shows libcurl's reason.
    return result == CURLE_OK ? body : "(curl: " + std::string(curl_easy_strerror(result)) + ")";
}

TEST(PackedFileAddress, IsAPercentEncodedFileUrlThatOpensTheFile) {
    local_test::ScratchDir dir;
    const fs::path assets = make_folder(dir / kAwkward / "assets");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read back below.
    std::ofstream(assets / "privacy-policy.html") << "<h1>Privacy Policy</h1>";
    make_folder(assets / "docs");
    std::ofstream(assets / "docs" / "a b#1.html") << "second";

    const auto url = hosts::local::packed_file_address("privacy-policy.html", assets);
    ASSERT_TRUE(url);
    // Encoding goes byte by byte over the UTF-8 name: the blank becomes %20, the bytes C3 BC
    // become %C3%BC and D0 B6 become %D0%B6, while the slashes stay. The scratch path is put in as
    // it is, so it must need no encoding.
    EXPECT_EQ(*url, "file://" + dir.path().string() + "/Ember%20leaf%20%C3%BC%D0%B6/assets/privacy-policy.html");
    EXPECT_EQ(read_with_curl(*url), "<h1>Privacy Policy</h1>");
    EXPECT_EQ(hosts::local::address_to_open(*url), *url) << "what xdg-open is then given";

    // The file was created above, so it is the '#' that gets the address refused and not a missing
    // file.
    const auto nested = hosts::local::packed_file_address("docs/a b#1.html", assets);
    EXPECT_FALSE(nested) << "a '#' would start a fragment in a relative address";
    std::ofstream(assets / "docs" / "a b+1.html") << "third";
    const auto plus = hosts::local::packed_file_address("docs/a b+1.html", assets);
    ASSERT_TRUE(plus);
    // The plus is encoded as well: some readers take a bare '+' for a blank, whereas %2B can be
    // read in one way only.
    EXPECT_THAT(*plus, testing::EndsWith("/docs/a%20b%2B1.html"));
    EXPECT_EQ(read_with_curl(*plus), "third");
}

TEST(PackedFileAddress, OnlyNamesFilesThatAreThere) {
    local_test::ScratchDir dir;
    const fs::path assets = make_folder(dir / "assets");
    // This file exists, so the two "../" addresses below have to be refused for leaving the assets
    // folder, not for naming nothing.
    std::ofstream(dir / "outside.html") << "x";
    make_folder(assets / "scenes");
    for (const char* url : {"missing.html", "../outside.html", "scenes/../../outside.html", "scenes", "",
                            "https://example.org/", "/etc/passwd", "page.html?x=1"}) {
        EXPECT_FALSE(hosts::local::packed_file_address(url, assets)) << url;
    }
    // With the file in place, the empty assets folder is the one reason left for a refusal.
    std::ofstream(assets / "page.html") << "x";
    EXPECT_FALSE(hosts::local::packed_file_address("page.html", {})) << "no assets folder known";
}

TEST(OpenUrl, ARelativeAddressOpensBelowThePackedAssets) {
    local_test::ScratchDir dir;
    const fs::path assets = make_folder(dir / kAwkward);
    std::ofstream(assets / "privacy-policy.html") << "policy";
    local_test::RecordingPrograms programs;
    local_test::RecordingUi ui;
    hosts::local::LocalLog log(nullptr);
    runtime::UiQueue queue;
    hosts::local::LocalSystem system("app", platform::PlatformKind::DesktopEditor, std::nullopt, programs, ui, log,
                                     queue, assets);
    system.open_url("privacy-policy.html");
    // The program is started in the background, so the test first waits for that work and then
    // runs what was posted to the UI queue, before it looks at the recorders.
    ASSERT_TRUE(system.wait_idle(std::chrono::seconds(30)));
    queue.drain();
    const std::string url = "file://" + dir.path().string() + "/Ember%20leaf%20%C3%BC%D0%B6/privacy-policy.html";
    // One command of two arguments, the encoded address being the second. The UI is told the same
    // address.
    EXPECT_THAT(programs.started, ElementsAre(ElementsAre("xdg-open", url)));
    EXPECT_THAT(ui.urls, ElementsAre(url));

    // No wait is needed here: a missing file is found and logged before open_url returns.
    system.open_url("terms.html");
    EXPECT_EQ(log.recent().back().level, platform::LogLevel::Error);
    EXPECT_THAT(log.recent().back().text,
                HasSubstr("Cannot open terms.html: no such file among the packed assets in " + assets.string()));
    // Still the one start from before, so nothing was launched for the missing file.
    EXPECT_EQ(programs.started.size(), 1U);
}

}  // namespace
