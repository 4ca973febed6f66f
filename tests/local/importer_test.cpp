// The built-in importer: valid packages land in Minecraft's pack folders;
// unsafe or invalid ones are refused with nothing written; duplicates and
// upgrades; and each of its phases on its own.
#include <sys/file.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "hosts/local/install_journal.hpp"
#include "hosts/local/pack_importer.hpp"
#include "support.hpp"
#include "support/noise.hpp"
#include "support/process.hpp"

namespace {

using hosts::local::ImportLimits;
using hosts::local::ImportResult;
using hosts::local::PackImporter;
using local_test::ScratchDir;
using local_test::ZipWriter;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

// A pack has one UUID in its header and one in each module, and the importer refuses a package
// that uses any of them twice. The four here are all different, so a behaviour pack and a resource
// pack built from them can share an add-on. A test that wants a clash sets two of them equal on
// purpose.
constexpr const char* kHeaderUuid = "0f4f5d2a-6c1e-4b7a-9d3e-1a2b3c4d5e6f";
constexpr const char* kModuleUuid = "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d";
constexpr const char* kRpHeaderUuid = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
constexpr const char* kRpModuleUuid = "2b3c4d5e-6f7a-4b8c-9d0e-1f2a3b4c5d6e";

// The fields of a manifest.json, with defaults that make a valid behaviour pack. A test changes
// just the field it is about, so a refusal can be traced to that one change.
struct Manifest {
    std::string name = "Ember Tools";
    std::string uuid = kHeaderUuid;
    // Raw JSON, put into the text without quotes. An array, a quoted string such as "\"1.1.0\"" or
    // a number too large to hold can all be given here; a string has to bring its own quotes.
    std::string version = "[1, 0, 0]";
    std::string type = "data";
    std::string module_uuid = kModuleUuid;
    // False leaves the whole key out instead of writing an empty value. A skin pack is accepted
    // without it, while a behaviour pack is refused.
    bool min_engine = true;

    // Joins the fields as they are, with no JSON escaping, so a name holding a quote or a
    // backslash must already be escaped for JSON. The module's own version stays at 1.0.0 whatever
    // the header says. Tests also compare the unpacked manifest with this text byte for byte.
    std::string text() const {
        return R"({"format_version": 2, "header": {"name": ")" + name + R"(", "description": "test", "uuid": ")" +
               uuid + R"(", "version": )" + version + (min_engine ? R"(, "min_engine_version": [1, 20, 0])" : "") +
               R"(}, "modules": [{"type": ")" + type + R"(", "uuid": ")" + module_uuid + R"(", "version": [1, 0, 0]}]})";
    }
};

// Starts from the default manifest and lets the caller change it in place, so the result can be
// used within an expression.
Manifest with(const std::function<void(Manifest&)>& change) {
    Manifest m;
    change(m);
    return m;
}

// The resource pack that goes with the default behaviour pack.
Manifest resource_manifest() {
    // Both UUIDs have to change along with the type. With either one left at its default, an
    // add-on holding this pack and the default behaviour pack would be refused for a UUID used
    // twice.
    return with([](Manifest& m) {
        m.name = "Ember Tools Resources";
        m.uuid = kRpHeaderUuid;
        m.module_uuid = kRpModuleUuid;
        m.type = "resources";
    });
}

// Writes an archive of `file` in `dir` holding what `add` puts in it.
fs::path pack_with(const fs::path& dir, const std::string& file, const std::function<void(ZipWriter&)>& add) {
    // The archive is closed before its path is handed back, so a caller can at once patch its
    // bytes, cut it short, put it inside another archive or import it.
    const auto path = dir / file;
    ZipWriter zip(path);
    add(zip);
    zip.close();
    return path;
}

// An .mcaddon of the behaviour pack "Tools BP" and its resource pack
// "Tools RP", both at `version`, each with one file besides its manifest,
// and what `more` adds.
fs::path tools_addon(const fs::path& dir, const std::string& file, const std::function<void(ZipWriter&)>& more = {},
                     const std::string& version = "[1, 0, 0]") {
    // The behaviour pack's entries come first, and the tests rely on that order: pack names, plans
    // and staged folders are all expected with the behaviour pack at index 0 and the resource pack
    // at index 1. What `more` adds comes last.
    return pack_with(dir, file, [&](ZipWriter& zip) {
        Manifest rp = resource_manifest();
        rp.version = version;
        zip.file("Tools BP/manifest.json", with([&](Manifest& m) { m.version = version; }).text());
        zip.file("Tools BP/items/pick.json", "{}");
        zip.file("Tools RP/manifest.json", rp.text());
        zip.file("Tools RP/textures/pick.png", "png");
        if (more) more(zip);
    });
}

// How many files this process has open: a refusal must close what it opened.
std::size_t open_files() {
    // Listing the folder takes a descriptor of its own, which is counted too. That is the same in
    // each call, so two counts can be compared with each other, but one count alone is not the
    // exact number of files open.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Gives each test a scratch folder that holds both the packages it makes and, under "minecraft",
// the folder they are imported into. Checks that nothing was written therefore look at "minecraft"
// only, since the scratch folder itself has the package in it.
class ImporterTest : public testing::Test {
protected:
    fs::path games() const { return dir_ / "minecraft" / "games" / "com.mojang"; }
    // Builds a new importer for each call, so what a second import knows of the first one comes
    // from what is on the disk. The duplicate and upgrade tests depend on this.
    ImportResult import(const fs::path& package, ImportLimits limits = {}) const {
        return PackImporter(dir_ / "minecraft", limits).import(package);
    }
    // A behaviour pack with a manifest, a script and an icon.
    fs::path mcpack(const std::string& file, const Manifest& m = {}, const std::string& script = "say hi") const {
        const auto path = dir_ / file;
        ZipWriter zip(path);
        zip.file("manifest.json", m.text());
        zip.folder("scripts/");
        zip.file("scripts/main.js", script);
        zip.file("pack_icon.png", std::string("\x89PNG\r\n\x1a\n-icon", 14));
        zip.close();
        return path;
    }

    ScratchDir dir_;
};

TEST_F(ImporterTest, UnpacksAnMcpackIntoTheBehaviourPacks) {
    const auto result = import(mcpack("1Tools.mcpack"));
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.pack_names, ElementsAre("Ember Tools"));
    // The folder is named after the pack in the manifest, "Ember Tools", and not after the file
    // 1Tools.mcpack. The list has folders as well as files and is compared in order, so one stray
    // entry, such as a staging folder left behind, fails the test.
    EXPECT_THAT(local_test::tree(games()),
                ElementsAre("behavior_packs", "behavior_packs/Ember Tools", "behavior_packs/Ember Tools/manifest.json",
                            "behavior_packs/Ember Tools/pack_icon.png", "behavior_packs/Ember Tools/scripts",
                            "behavior_packs/Ember Tools/scripts/main.js"));
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/scripts/main.js"), "say hi");
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/manifest.json"), Manifest{}.text());
}

TEST_F(ImporterTest, UnpacksEachPackOfAnMcaddonIntoItsKind) {
    // In an add-on each pack keeps the folder name it has in the archive, so the packs land in
    // "Tools BP" and "Tools RP" while pack_names still gives the names from the manifests. The
    // __MACOSX folder is passed over although it has no manifest.json; an ordinary folder without
    // one is refused, as AddonFolderWithoutManifest shows.
    const auto result =
        import(tools_addon(dir_.path(), "2Addon.mcaddon", [](ZipWriter& zip) { zip.file("__MACOSX/._junk", "x"); }));
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.pack_names, ElementsAre("Ember Tools", "Ember Tools Resources"));
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Tools BP/items/pick.json"), "{}");
    EXPECT_EQ(local_test::file_text(games() / "resource_packs/Tools RP/textures/pick.png"), "png");
    EXPECT_FALSE(fs::exists(games() / "behavior_packs/__MACOSX"));
}

TEST_F(ImporterTest, AnMcaddonOfMcpackFilesImportsEachAsItsOwnPack) {
    const auto bp = mcpack("bp.mcpack");
    const auto rp_pack = pack_with(dir_.path(), "rp.mcpack", [](ZipWriter& zip) {
        zip.file("manifest.json", resource_manifest().text());
        zip.file("textures/pick.png", "png");
    });
    const auto path = dir_ / "packs.mcaddon";
    {
        ZipWriter zip(path);
        // The first inner pack is stored as it is and the second is compressed, with its extension
        // in capitals, so both ways of holding an inner pack and the case of the extension are
        // covered. The loose readme.txt beside them must not count as a pack.
        zip.file("Ember BP.mcpack", local_test::file_text(bp), true);
        zip.file("Ember RP.MCPACK", local_test::file_text(rp_pack));
        zip.file("readme.txt", "not a pack");
        zip.close();
    }
    const auto result = import(path);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.pack_names, ElementsAre("Ember Tools", "Ember Tools Resources"));
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/scripts/main.js"), "say hi");
    EXPECT_EQ(local_test::file_text(games() / "resource_packs/Ember Tools Resources/textures/pick.png"), "png");

    // Each inner pack is held to what an .mcpack is held to.
    const auto bad = dir_ / "bad.mcaddon";
    {
        ZipWriter inner(dir_ / "evil.mcpack");
        inner.file("manifest.json", with([](Manifest& m) { m.uuid = "1b2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d"; }).text());
        inner.file("Xtmp/evil.txt", "x");
        inner.close();
        // The replacement is as long as the text it replaces, 13 bytes each, so the lengths and
        // offsets recorded in the zip stay right and the path is the only thing wrong. It has to
        // be done before the inner file is copied into the outer archive, whose checksum then
        // matches the changed bytes.
        local_test::patch_file(dir_ / "evil.mcpack", "Xtmp/evil.txt", "/tmp/evil.txt");
        ZipWriter zip(bad);
        zip.file("evil.mcpack", local_test::file_text(dir_ / "evil.mcpack"));
        zip.close();
    }
    // The two packs imported above are still there, so the check is that the tree stays the same,
    // not that it is empty.
    const auto before = local_test::tree(games());
    const auto refused = import(bad);
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.reason, HasSubstr("bad.mcaddon: evil.mcpack has an entry with an absolute path"));
    EXPECT_EQ(local_test::tree(games()), before);
}

TEST_F(ImporterTest, ALongNameIsCutBetweenLetters) {
    std::string name;
    for (int i = 0; i < 30; ++i) name += "\xD0\x96\xE2\x82\xAC";  // Ж€, 2 + 3 bytes
    const auto result = import(mcpack("long.mcpack", with([&](Manifest& m) { m.name = name; })));
    ASSERT_TRUE(result.ok) << result.reason;
    const auto names = local_test::tree(games() / "behavior_packs");
    ASSERT_FALSE(names.empty());
    // A folder is listed before what is in it, so the first name is the pack folder itself.
    const std::string folder = names.front();
    EXPECT_LE(folder.size(), 80U);
    EXPECT_EQ(folder, name.substr(0, 80)) << "80 bytes is 16 whole pairs";
    const std::string odd = "x" + name;  // shifts every letter by one byte
    // This pack needs UUIDs of its own. With the first pack's it would be the same pack at the
    // same version and be refused as a duplicate before its name mattered.
    const auto second = import(mcpack("odd.mcpack", with([&](Manifest& m) {
        m.name = odd;
        m.uuid = kRpHeaderUuid;
        m.module_uuid = kRpModuleUuid;
    })));
    ASSERT_TRUE(second.ok) << second.reason;
    // "x", 15 pairs and one more Ж: 78 bytes, as the € after it would pass 80.
    EXPECT_TRUE(fs::is_directory(games() / "behavior_packs" / odd.substr(0, 78)));
}

TEST_F(ImporterTest, ASkinPackNeedsNoEngineVersion) {
    Manifest m;
    m.type = "skin_pack";
    m.min_engine = false;
    m.name = "Ember Skins";
    const auto result = import(mcpack("skins.mcpack", m));
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_TRUE(fs::exists(games() / "skin_packs/Ember Skins/manifest.json"));
}

TEST_F(ImporterTest, ALocalisedNameIsShownInEnglish) {
    const auto path = dir_ / "named.mcpack";
    {
        ZipWriter zip(path);
        zip.file("manifest.json", with([](Manifest& m) { m.name = "pack.name"; }).text());
        // The name in the manifest is a key into this file. The value has to end before the tab
        // and the "##" remark, and the CRLF line ends must not get into it, so the result is
        // exactly "Hearth Recipes". The folder takes the translated name as well.
        zip.file("texts/en_US.lang", "## pack texts\r\npack.name=Hearth Recipes\t## shown in the list\r\npack.description=x\r\n");
        zip.close();
    }
    const auto result = import(path);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.pack_names, ElementsAre("Hearth Recipes"));
    EXPECT_TRUE(fs::exists(games() / "behavior_packs/Hearth Recipes/texts/en_US.lang"));
}

TEST_F(ImporterTest, TheShippedPackagesImport) {
    // All four go into the same Minecraft folder one after another, so this also shows that none
    // of them is taken for a duplicate of another. A name that still starts with "pack." would be
    // a translation key that was not looked up.
    for (const char* name : {"1EmberleafHearthRecipes.mcpack", "2EmberleafEmberforgeTools.mcaddon",
                             "3EmberleafOreOutlines.mcpack", "EmberleafSkins.mcpack"}) {
        const auto result = import(fs::path(EMBERLEAF_ASSETS_DIR) / name);
        EXPECT_TRUE(result.ok) << name << ": " << result.reason;
        EXPECT_THAT(result.pack_names, testing::Each(testing::Not(testing::StartsWith("pack.")))) << name;
    }
}

// The shipped skin pack lands whole in skin_packs under its English name,
// is shown by its name in the language asked for, and a second import of it
// is a duplicate that changes nothing.
TEST_F(ImporterTest, TheSkinPackLandsInSkinPacksOnce) {
    const fs::path package = fs::path(EMBERLEAF_ASSETS_DIR) / "EmberleafSkins.mcpack";
    // The language asked for changes shown_names only. pack_names and the folder on disk stay
    // English, so where a pack lands does not depend on the language of whoever imports it.
    const auto result = PackImporter(dir_ / "minecraft").import(package, nullptr, {}, "ru");
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.pack_names, ElementsAre("Emberleaf Skins"));
    EXPECT_THAT(result.shown_names, ElementsAre("Скины Emberleaf"));
    const fs::path pack = games() / "skin_packs/Emberleaf Skins";
    for (const char* file : {"manifest.json", "skins.json", "texts/languages.json", "texts/en_US.lang", "texts/ru_RU.lang",
                             "emberleaf_skin1.png", "emberleaf_skin6.png"})
        EXPECT_TRUE(fs::is_regular_file(pack / file)) << file;
    EXPECT_FALSE(fs::exists(games() / "resource_packs"));
    EXPECT_FALSE(fs::exists(games() / "behavior_packs"));

    const auto before = local_test::tree(games());
    const auto again = import(package);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.kind, platform::FailureKind::Duplicate);
    // The literal is split after \x9C because a hex escape takes in every hex digit that follows
    // it, and the E of "Emberleaf" is one. Written in one piece it would be read as \x9CE, which
    // does not fit in a char.
    EXPECT_EQ(again.reason, "Duplicate pack: \xE2\x80\x9C" "Emberleaf Skins\xE2\x80\x9D 1.0.0 is already imported");
    EXPECT_EQ(local_test::tree(games()), before);
}

// --- refusals: nothing may be written -------------------------------------

struct Refusal {
    const char* name;
    // Makes the package in `dir` and returns its path. It runs within the test, so each case gets
    // a new folder, and the path may name a file that does not exist, as in the case called
    // Missing.
    std::function<fs::path(const fs::path& dir)> make;
    // A part of the expected reason, not the whole of it, so a case can leave out the file name in
    // front.
    const char* reason;
    ImportLimits limits{};
};

class ImporterRefusalTest : public ImporterTest, public testing::WithParamInterface<Refusal> {};

// Runs each case of both suites below: make the package, import it, then check three things, that
// the reason fits, that the Minecraft folder has nothing in it, and that no descriptor is left
// open.
TEST_P(ImporterRefusalTest, RefusesWithTheReasonAndWritesNothing) {
    const auto package = GetParam().make(dir_.path());
    // Counted after the package is made and before the import, so the difference is what the
    // import alone opened and did not close.
    const auto files_before = open_files();
    const auto result = import(package, GetParam().limits);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.reason, HasSubstr(GetParam().reason));
    // Looks from the Minecraft folder down instead of from games(), so anything left higher up,
    // beside the pack folders, shows as well.
    EXPECT_THAT(local_test::tree(dir_ / "minecraft"), testing::IsEmpty());
    EXPECT_EQ(open_files(), files_before) << "a file left open";
}

// A pack with a manifest and one more entry, written as `written` and then
// renamed to `name` in the archive's bytes: names no zip writer writes.
// `beside`, when given, is an entry written before it.
fs::path renamed_entry(const fs::path& dir, const std::string& file, const std::string& written,
                       const std::string& name, const std::string& beside = "") {
    auto path = pack_with(dir, file, [&](ZipWriter& z) {
        z.file("manifest.json", Manifest{}.text());
        if (!beside.empty()) z.file(beside, "first");
        z.file(written, "x");
    });
    // `written` and `name` must have the same length, as the zip records name lengths and offsets
    // that the patch does not adjust; each pair used below does. `written` also has to differ from
    // `beside`, or the patch could meet the wrong entry.
    local_test::patch_file(path, written, name);
    return path;
}

fs::path bad_manifest(const fs::path& dir, const std::string& manifest) {
    // The manifest sits at the root as the only entry, so what the importer objects to can only be
    // in its text. The file is called bad.mcpack in each case, and some expected reasons include
    // that name.
    return pack_with(dir, "bad.mcpack", [&](ZipWriter& z) { z.file("manifest.json", manifest); });
}

ImportLimits small_size_limit() {
    ImportLimits l;
    // 1 MiB, small enough for a test to pass with little data; the reason gives the limit in MiB.
    l.max_unpacked_bytes = 1 << 20;
    return l;
}

using test_support::noise;

// Cases where the archive itself is at fault: where its entries point, what kind they are, how
// much they unpack to, or whether they can be read at all. The manifests here are valid, so a
// refusal comes from the archive rules and not from the manifest checks. The case names end up in
// the test names.
INSTANTIATE_TEST_SUITE_P(
    Unsafe, ImporterRefusalTest,
    testing::Values(
        Refusal{"AbsolutePath",
                [](const fs::path& d) { return renamed_entry(d, "abs.mcpack", "Xtmp/evil.txt", "/tmp/evil.txt"); },
                "absolute path: /tmp/evil.txt"},
        Refusal{"ParentFolder",
                [](const fs::path& d) {
                    // The first ".." only undoes "scripts" and ends at the pack's root; the second
                    // one steps out of it. A rule that merely counted one step up would not be
                    // tested by a single "..", which stays inside.
                    return renamed_entry(d, "up.mcpack", "scripts/XX/XX/evil.txt", "scripts/../../evil.txt");
                },
                "leaves its folder: scripts/../../evil.txt"},
        Refusal{"Symlink",
                [](const fs::path& d) {
                    return pack_with(d, "link.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.symlink("scripts/main.js", "/etc/passwd");
                    });
                },
                "symbolic link: scripts/main.js"},
        Refusal{"DuplicateNames",
                [](const fs::path& d) {
                    return renamed_entry(d, "twice.mcpack", "scripts/b.js", "scripts/a.js", "scripts/a.js");
                },
                "has two entries of the same name"},
        Refusal{"DuplicateNamesOnceNormalised",
                [](const fs::path& d) {
                    // The two names differ as bytes, "scripts//a.js" and "scripts/a.js", so
                    // comparing the raw names finds nothing. They become one path once the doubled
                    // slash is reduced to one, and the check has to be made on that form.
                    return renamed_entry(d, "twice.mcpack", "scripts/ab.js", "scripts//a.js", "scripts/a.js");
                },
                "has the entry scripts/a.js twice"},
        Refusal{"FileAlsoUsedAsFolder",
                [](const fs::path& d) {
                    return pack_with(d, "clash.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        // On disk "scripts" cannot be both a file and the folder that main.js
                        // needs. The names themselves are different, so the check for duplicates
                        // does not catch this.
                        z.file("scripts", "a file");
                        z.file("scripts/main.js", "x");
                    });
                },
                "scripts as a file and as a folder"},
        Refusal{"Encrypted",
                [](const fs::path& d) {
                    return pack_with(d, "locked.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.encrypt(z.file("scripts/main.js", "secret code"));
                    });
                },
                "has an encrypted entry: scripts/main.js"},
        Refusal{"CompressedAnotherWay",  // read before anything is written, not found half-way
                [](const fs::path& d) {
                    return pack_with(d, "bz.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        // Method 12 in the expected reason is the number the zip format gives to
                        // bzip2.
                        z.compress(z.file("scripts/main.js", std::string(5000, 'x')), ZIP_CM_BZIP2);
                    });
                },
                "bz.mcpack: scripts/main.js is compressed in a way that cannot be read (method 12)"},
        Refusal{"TooManyEntries",
                [](const fs::path& d) {
                    return pack_with(d, "many.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        // Ten thousand empty entries and the manifest make 10,001, one more than
                        // the limit, so the case sits right at the edge.
                        for (int i = 0; i < 10'000; ++i) z.file("f/" + std::to_string(i), "", true);
                    });
                },
                "more than 10000 entries"},
        Refusal{"TooLargeUnpacked",
                [](const fs::path& d) {
                    return pack_with(d, "large.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        // Each file is 614,400 bytes and stays under the 1,048,576 allowed; only
                        // the two together, 1,228,800, go past it. That makes the case about the
                        // running total. Noise that is stored does not shrink, so the rule on the
                        // compression ratio has no part in it.
                        z.file("a.bin", noise(600 << 10), true);
                        z.file("b.bin", noise(600 << 10), true);
                    });
                },
                "unpacks to more than 1 MiB", small_size_limit()},
        Refusal{"CompressedTooWell",
                [](const fs::path& d) {
                    return pack_with(d, "bomb.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        // Eight MiB of zeros deflate to a few KiB, far beyond 100 to 1.
                        z.file("zeros.bin", std::string(8 << 20, '\0'));
                    });
                },
                "zeros.bin is compressed more than 100 to 1"},
        Refusal{"NotAZip",
                [](const fs::path& d) {
                    local_test::put_file(d / "text.mcpack", "just some text, not an archive");
                    return d / "text.mcpack";
                },
                "text.mcpack is not a readable zip archive"},
        Refusal{"NotAPackage",
                [](const fs::path& d) {
                    // The content would be accepted in an .mcpack. It is refused for its extension
                    // alone.
                    return pack_with(d, "pack.zip", [](ZipWriter& z) { z.file("manifest.json", Manifest{}.text()); });
                },
                "neither an .mcpack nor an .mcaddon"},
        Refusal{"Missing", [](const fs::path& d) { return d / "gone.mcpack"; }, "gone.mcpack is not a readable zip"},
        Refusal{"BackslashesThatLeave",
                [](const fs::path& d) {
                    // The same path as in ParentFolder but with backslashes, which on Linux are
                    // ordinary characters in a file name. The importer has to read them as
                    // separators to see that the path leaves the folder.
                    return renamed_entry(d, "back.mcpack", "scripts/XX/XX/evil.txt", "scripts\\..\\..\\evil.txt");
                },
                "leaves its folder"},
        Refusal{"DriveLetter",
                [](const fs::path& d) { return renamed_entry(d, "drive.mcpack", "XXevil.txt", "C:evil.txt"); },
                "absolute path: C:evil.txt"},
        Refusal{"CutShort",
                [](const fs::path& d) {
                    auto p = pack_with(d, "cut.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.file("a.bin", noise(4096));
                    });
                    const auto bytes = local_test::file_text(p);
                    // A zip keeps its directory at the end, so the first half of the file has the
                    // start of the entries but nothing that lists them. The noise makes up nearly
                    // all of the file, so the cut falls well before that directory.
                    local_test::put_file(p, bytes.substr(0, bytes.size() / 2));
                    return p;
                },
                "cut.mcpack is not a readable zip archive"},
        Refusal{"DamagedData",
                [](const fs::path& d) {
                    auto p = pack_with(d, "damaged.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        // Stored and not compressed, so the text stands in the archive as it is
                        // and can be patched there. The patch keeps the length and leaves the
                        // recorded checksum alone, so the archive still opens and the damage shows
                        // only when the data is read.
                        z.file("a.bin", "0123456789abcdef0123456789abcdef", true);
                    });
                    local_test::patch_file(p, "0123456789abcdef", "0123456789abcdeX");
                    return p;
                },
                "damaged.mcpack: a.bin is damaged"},
        Refusal{"BombInsideAnAddon",
                [](const fs::path& d) {
                    const auto inner = pack_with(d, "inner.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.file("zeros.bin", std::string(8 << 20, '\0'));
                    });
                    // The inner pack is stored, so seen from outside its size hardly changes and
                    // the outer archive breaks no rule. The ratio has to be checked again for the
                    // entries of the inner one, and the reason names both files.
                    return pack_with(d, "outer.mcaddon",
                                     [&](ZipWriter& z) { z.file("inner.mcpack", local_test::file_text(inner), true); });
                },
                "outer.mcaddon: inner.mcpack: zeros.bin is compressed more than 100 to 1"}),
    local_test::CaseName{});

// Cases where the archive is sound but the pack in it is not: a manifest missing, misplaced or
// with bad values, and add-ons whose packs are incomplete or clash. They run through the same test
// as the suite above.
INSTANTIATE_TEST_SUITE_P(
    Invalid, ImporterRefusalTest,
    testing::Values(
        Refusal{"NoManifest",
                [](const fs::path& d) { return pack_with(d, "empty.mcpack", [](ZipWriter& z) { z.file("readme.txt", "x"); }); },
                "no manifest.json at its root"},
        Refusal{"ManifestInASubfolder",
                [](const fs::path& d) {
                    // An .mcpack is a single pack, so its manifest belongs at the root. A pack in
                    // a subfolder is the layout of an .mcaddon and is not accepted here.
                    return pack_with(d, "nested.mcpack",
                                     [](ZipWriter& z) { z.file("Tools/manifest.json", Manifest{}.text()); });
                },
                "no manifest.json at its root"},
        Refusal{"NotJson", [](const fs::path& d) { return bad_manifest(d, "{\"header\": "); }, "is not valid JSON"},
        Refusal{"NoFormatVersion",
                [](const fs::path& d) { return bad_manifest(d, R"({"header": {}, "modules": []})"); },
                "format_version"},
        Refusal{"NoName", [](const fs::path& d) { return bad_manifest(d, with([](Manifest& m) { m.name = ""; }).text()); },
                "header.name is missing"},
        Refusal{"BadUuid",
                [](const fs::path& d) { return bad_manifest(d, with([](Manifest& m) { m.uuid = "not-a-uuid"; }).text()); },
                "header.uuid is not a UUID"},
        Refusal{"FormatVersionPast32Bits",
                [](const fs::path& d) {
                    // 4294967298 is 2 to the power 32, plus 2. Cut down to 32 bits it would become
                    // 2, a valid format version, so the range has to be checked on the full number
                    // before it is narrowed.
                    return bad_manifest(d, R"({"format_version": 4294967298, "header": {}, "modules": []})");
                },
                "format_version must be 1, 2 or 3"},
        Refusal{"VersionPartOutOfRange",
                [](const fs::path& d) {
                    // This is the largest unsigned 64-bit number. Forced into a signed type it
                    // would turn into -1, so it must be refused as it stands and not converted
                    // first.
                    return bad_manifest(d, with([](Manifest& m) { m.version = "[1, 0, 18446744073709551615]"; }).text());
                },
                "header.version must be three numbers"},
        Refusal{"VersionTextOutOfRange",
                [](const fs::path& d) {
                    // The same rule for a version given as text: the middle part is larger than 64
                    // bits can hold, and parsing it has to fail instead of wrapping round or
                    // stopping at the largest value.
                    return bad_manifest(d, with([](Manifest& m) { m.version = "\"1.99999999999999999999.0\""; }).text());
                },
                "header.version must be three numbers"},
        Refusal{"NumberNoDoubleHolds",
                [](const fs::path& d) {
                    // The largest double is about 1.8e308, so 1e400 cannot be held. It is refused
                    // while the JSON is being parsed, which is why the reason speaks of the JSON
                    // and not of the version.
                    return bad_manifest(d, with([](Manifest& m) { m.version = "[1, 0, 1e400]"; }).text());
                },
                "bad.mcpack: manifest.json is not valid JSON"},
        Refusal{"BadVersion",
                [](const fs::path& d) { return bad_manifest(d, with([](Manifest& m) { m.version = "[1, 0]"; }).text()); },
                "header.version must be three numbers"},
        Refusal{"NoEngineVersion",
                [](const fs::path& d) { return bad_manifest(d, with([](Manifest& m) { m.min_engine = false; }).text()); },
                "min_engine_version"},
        Refusal{"UnknownModuleType",
                [](const fs::path& d) { return bad_manifest(d, with([](Manifest& m) { m.type = "world_template"; }).text()); },
                "module type \"world_template\" is not supported"},
        Refusal{"RepeatedUuid",
                [](const fs::path& d) {
                    return bad_manifest(d, with([](Manifest& m) { m.module_uuid = kHeaderUuid; }).text());
                },
                "is used twice"},
        Refusal{"RepeatedUuidAcrossPacks",
                [](const fs::path& d) {
                    return pack_with(d, "two.mcaddon", [](ZipWriter& z) {
                        z.file("A/manifest.json", Manifest{}.text());
                        // Only the module UUID is changed, so the two headers share one. The
                        // module has to differ, or it would not be clear which of the two clashes
                        // was found.
                        z.file("B/manifest.json", with([](Manifest& m) { m.module_uuid = kRpModuleUuid; }).text());
                    });
                },
                "is used twice"},
        Refusal{"AddonFolderWithoutManifest",
                [](const fs::path& d) {
                    return pack_with(d, "half.mcaddon", [](ZipWriter& z) {
                        z.file("BP/manifest.json", Manifest{}.text());
                        z.file("RP/textures/x.png", "png");
                    });
                },
                "the folder RP has no manifest.json"},
        Refusal{"AddonWithoutPacks",
                [](const fs::path& d) { return pack_with(d, "none.mcaddon", [](ZipWriter& z) { z.file("readme.txt", "x"); }); },
                "holds no pack folder and no .mcpack"}),
    local_test::CaseName{});

// --- already imported -----------------------------------------------------

TEST_F(ImporterTest, TheSameOrAnOlderVersionIsADuplicate) {
    ASSERT_TRUE(import(mcpack("v1.mcpack")).ok);
    const auto before = local_test::tree(games());
    for (const char* version : {"[1, 0, 0]", "[0, 9, 9]"}) {
        // The script differs from the installed one, so if the refused package had overwritten
        // anything, the file check at the end of the loop would see "other" instead of "say hi".
        const auto result = import(mcpack("again.mcpack", with([&](Manifest& m) { m.version = version; }), "other"));
        EXPECT_FALSE(result.ok) << version;
        // The version named is the installed one, 1.0.0, also when the package offers 0.9.9.
        EXPECT_EQ(result.reason, "Duplicate pack: \xE2\x80\x9C" "Ember Tools\xE2\x80\x9D 1.0.0 is already imported");
        EXPECT_EQ(result.kind, platform::FailureKind::Duplicate);
        EXPECT_THAT(result.pack_names, ElementsAre("Ember Tools"));
        EXPECT_EQ(local_test::tree(games()), before);
        EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/scripts/main.js"), "say hi");
    }
}

// Minecraft has the add-on only when it has every pack of it: a package of
// two whose second is missing is refused as before, but not as a duplicate,
// so nobody is told it is installed.
// An add-on with one of its packs there and the other missing (left so by a
// kill in an older build, or by hand) is unfinished, not a duplicate: the
// retry completes it. Only a newer version of a pack already there refuses it.
TEST_F(ImporterTest, AnAddOnWithOnlySomePacksThereIsUnfinishedNotADuplicate) {
    // This pack lands in "Ember Tools", while the add-on holds it under "Tools BP". The importer
    // has to know it by its UUID and not by its folder, or it would install the behaviour pack a
    // second time.
    ASSERT_TRUE(import(mcpack("bp.mcpack")).ok);  // "Ember Tools", as the add-on's behaviour pack
    const auto result = import(tools_addon(dir_.path(), "both.mcaddon"));
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.pack_names, ElementsAre("Ember Tools", "Ember Tools Resources"));
    EXPECT_THAT(local_test::tree(games()),
                ElementsAre("behavior_packs", "behavior_packs/Ember Tools", "behavior_packs/Ember Tools/manifest.json",
                            "behavior_packs/Ember Tools/pack_icon.png", "behavior_packs/Ember Tools/scripts",
                            "behavior_packs/Ember Tools/scripts/main.js", "resource_packs", "resource_packs/Tools RP", "resource_packs/Tools RP/manifest.json",
                            "resource_packs/Tools RP/textures", "resource_packs/Tools RP/textures/pick.png"))
        << "the pack that was there, whole, and the one that was missing; no staging folder";
    // Now both packs are there at the same version, so the same add-on counts as a duplicate.
    EXPECT_TRUE(import(tools_addon(dir_.path(), "again.mcaddon")).kind == platform::FailureKind::Duplicate);

    const auto newer = mcpack("newer.mcpack", with([](Manifest& m) { m.version = "[2, 0, 0]"; }));
    // Clears what was imported so far, so that the behaviour pack at 2.0.0 is the only one present
    // when the add-on at 1.0.0 comes. The add-on is again incomplete, but completing it would mean
    // pairing its resource pack with a newer behaviour pack, so it is refused, with the kind
    // Other.
    fs::remove_all(games());
    ASSERT_TRUE(import(newer).ok);
    const auto before = local_test::tree(games());
    const auto refused = import(tools_addon(dir_.path(), "older.mcaddon"));
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.reason, HasSubstr("A newer version of \xE2\x80\x9C" "Ember Tools\xE2\x80\x9D is imported already (2.0.0)"));
    EXPECT_EQ(refused.kind, platform::FailureKind::Other);
    EXPECT_EQ(local_test::tree(games()), before);
}

// Another install holding the Minecraft folder's lock: the wait is told
// once after the notice time, and given up at the limit with a reason; once
// the lock is free the import goes through.
TEST_F(ImporterTest, AnImportWaitingForTheLockSaysSoAndGivesUpAtItsLimit) {
    fs::create_directories(dir_ / "minecraft");
    // Takes the same lock file the importer uses. flock belongs to the opening of the file and not
    // to the process, so a lock held through this descriptor keeps out the importer's own opening
    // of the file even though both are in one process.
    const int held = ::open((dir_ / "minecraft" / ".emberleaf-import.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ImportLimits limits;
    // Notice after 100 ms and giving up after 600 ms leave half a second in which a repeated
    // notice would be counted, while the test stays short.
    limits.lock_notice_after = std::chrono::milliseconds(100);
    limits.lock_patience = std::chrono::milliseconds(600);
    const PackImporter importer(dir_ / "minecraft", limits);
    int told = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto refused = importer.import(mcpack("bp.mcpack"), nullptr, [&] { ++told; });
    EXPECT_GE(std::chrono::steady_clock::now() - start, limits.lock_patience);
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.reason, HasSubstr("another install has kept " +
                                          (dir_ / "minecraft" / ".emberleaf-import.lock").string() + " locked for "));
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(fs::exists(games() / "behavior_packs" / "Ember Tools"));
    ::close(held);
    // Closing the descriptor above released the lock, so this import does not wait, and the count
    // of notices stays at 1.
    EXPECT_TRUE(importer.import(mcpack("bp.mcpack"), nullptr, [&] { ++told; }).ok);
    EXPECT_EQ(told, 1);
}

TEST_F(ImporterTest, AHigherVersionReplacesTheOlderOne) {
    ASSERT_TRUE(import(mcpack("v1.mcpack")).ok);
    // A file no package contains. It has to be gone after the upgrade, which shows that the folder
    // is replaced as a whole and not merged; pack_icon.png, which the new version lacks,
    // disappears for the same reason.
    local_test::put_file(games() / "behavior_packs/Ember Tools/old-only.txt", "from 1.0.0");
    const auto path = dir_ / "v2.mcpack";
    {
        ZipWriter zip(path);
        // The installed version was written as an array and this one is a string. Both forms have
        // to be compared as numbers for 1.1.0 to count as newer than 1.0.0.
        zip.file("manifest.json", with([](Manifest& m) { m.version = "\"1.1.0\""; }).text());
        zip.file("scripts/main.js", "say hi again");
        zip.close();
    }
    const auto result = import(path);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(local_test::tree(games()),
                ElementsAre("behavior_packs", "behavior_packs/Ember Tools", "behavior_packs/Ember Tools/manifest.json",
                            "behavior_packs/Ember Tools/scripts", "behavior_packs/Ember Tools/scripts/main.js"));
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/scripts/main.js"), "say hi again");
}

TEST_F(ImporterTest, ADifferentPackOfTheSameNameGetsItsOwnFolder) {
    ASSERT_TRUE(import(mcpack("a.mcpack")).ok);
    // Same name but other UUIDs, so this is neither a duplicate nor an upgrade. The first pack
    // must keep its folder and content, and the second gets a number after its name.
    const auto other = with([](Manifest& m) {
        m.uuid = kRpHeaderUuid;
        m.module_uuid = kRpModuleUuid;
    });
    ASSERT_TRUE(import(mcpack("b.mcpack", other, "second")).ok);
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/scripts/main.js"), "say hi");
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools (1)/scripts/main.js"), "second");
}

TEST_F(ImporterTest, AStoppedImportLeavesNothing) {
    // The flag is set before the import begins, so the outcome does not depend on timing.
    std::atomic<bool> stop{true};
    const auto result = PackImporter(dir_ / "minecraft").import(mcpack("1Tools.mcpack"), &stop);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.reason, HasSubstr("stopped"));
    // A path with a slash would be something inside a kind folder, so this allows an empty
    // behavior_packs but nothing in it.
    EXPECT_THAT(local_test::tree(games()), testing::Each(testing::Not(HasSubstr("/"))))
        << "only the empty kind folder may stay";
}

TEST_F(ImporterTest, NamesThatCouldEscapeBecomeSafeFolderNames) {
    // Escaped twice, once for C++ and once for JSON, the name the importer reads is ../..\Evil:
    // "pack". Slash, backslash, colon and quotes each become an underscore and the dots at the
    // front are dropped, which gives "_.._Evil_ _pack_", a single folder name with no way up.
    const auto result = import(mcpack("x.mcpack", with([](Manifest& m) { m.name = "../..\\\\Evil: \\\"pack\\\""; })));
    ASSERT_TRUE(result.ok) << result.reason;
    const auto names = local_test::tree(games() / "behavior_packs");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "_.._Evil_ _pack_");
}

// Runs `work` in a child process as an unprivileged user when the tests run
// as root (who reads every file), so that a file's permissions mean what they
// say; returns what `work` returned.
std::string unprivileged(const fs::path& folder, const std::function<std::string()>& work) {
    // Without root, permissions already apply, so the work runs right here and neither a child nor
    // a change of owner is needed.
    if (::geteuid() != 0) return work();
    constexpr uid_t kNobody = 65534;
    // The child has to own the whole tree to work in it as it would in its own folder. lchown
    // changes a link itself and not what it points to, so nothing outside the tree changes hands.
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return "cannot hand over " + e.path().string();
    }
    if (::chown(folder.c_str(), kNobody, kNobody) != 0) return "cannot hand over " + folder.string();
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return "no pipe";
    const pid_t forked = ::fork();
    if (forked == 0) {
        ::close(pipe_ends[0]);
        // The group has to go first: once the user is no longer root, the process may not change
        // its group any more. If either call fails the child leaves without writing, and the
        // caller gets an empty string.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        // The child must leave through _exit after this and never return, or it would go on
        // running the tests and destroy the scratch folder its parent still uses.
        const std::string out = work();
        const ssize_t written = ::write(pipe_ends[1], out.data(), out.size());
        ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
    }
    ::close(pipe_ends[1]);
    // The parent has closed its own writing end by now. While that was open, a read would not see
    // the end of the data even after the child had gone.
    support::Child child(forked, "the unprivileged helper process");
    // What it says, until it closes its end or the time is up; a helper
    // that hangs fails the test, named.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string out;
    for (;;) {
        // Rounded up, so a remainder of less than a millisecond still gives a wait of 1 ms and not
        // 0, which would end the loop before the time is up.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{pipe_ends[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
        // Zero means the child has closed its end and everything has been read; a negative value
        // is an error. What has been collected so far is returned either way.
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_ends[0]);
    child.finish(std::chrono::seconds(10));  // it ends once it has said it
    return out;
}

TEST_F(ImporterTest, AnImportedPackThatCannotBeReadIsAnErrorNotAMissingPack) {
    ASSERT_TRUE(import(mcpack("v1.mcpack")).ok);
    const auto manifest = games() / "behavior_packs/Ember Tools/manifest.json";
    const auto again = mcpack("again.mcpack");
    // Takes away the owner's rights as well, so the child is refused although it owns the file.
    // The package was made before this, so the installed manifest is the only thing it cannot
    // read.
    fs::permissions(manifest, fs::perms::none);
    const std::string reason = unprivileged(dir_.path(), [&] {
        const auto result = import(again);
        return result.ok ? std::string("imported") : result.reason;
    });
    EXPECT_THAT(reason, HasSubstr("cannot read the imported pack"));
    EXPECT_THAT(reason, HasSubstr("Permission denied"));
    fs::permissions(manifest, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(local_test::tree(games() / "behavior_packs"), testing::Each(testing::StartsWith("Ember Tools")));
}

TEST_F(ImporterTest, AFileSizeLimitFailsTheWriteWithAReasonNamingPackageAndEntry) {
    // The manifest is far smaller than the 16 KiB limit set below and the script, at 64 KiB, is
    // larger, so the failure happens at the script and the reason has to name it. The package is
    // written before the limit is in force.
    const auto path = pack_with(dir_.path(), "big.mcpack", [](ZipWriter& z) {
        z.file("manifest.json", Manifest{}.text());
        z.file("scripts/main.js", std::string(64 << 10, 'x'));
    });
    // As `ulimit -f` does: past the limit a write fails (EFBIG) instead of
    // the process being killed, since the program ignores SIGXFSZ.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // Only the soft limit is lowered. The hard one stays as it was, which lets the process raise
    // the soft limit again afterwards without special rights.
    rlimit small = old_limit;
    small.rlim_cur = 16 << 10;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit holds for the whole process, so it covers the import alone and is lifted before
    // any check runs and writes its own output.
    const auto result = import(path);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "cannot write big.mcpack: scripts/main.js: File too large");
    EXPECT_EQ(result.kind, platform::FailureKind::NoSpace) << "no room, as a full disk";
    EXPECT_THAT(local_test::tree(games()), testing::Each(testing::Not(HasSubstr("/"))))
        << "only the empty kind folder may stay";
}

// Several installs of one package at once, in threads as in processes: the
// pack is imported once, the others are told it is a duplicate.
TEST_F(ImporterTest, ConcurrentImportsOfOnePackImportItOnce) {
    const auto package = mcpack("1Tools.mcpack");
    constexpr int kImports = 6;
    // Sized beforehand so that each thread writes to its own slot and the vector never moves. No
    // lock is needed, and the results are read only after all threads have been joined.
    std::vector<ImportResult> results(kImports);
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kImports; ++i) threads.emplace_back([&, i] { results[i] = import(package); });
        for (auto& t : threads) t.join();
    }
    const auto imported = std::count_if(results.begin(), results.end(), [](const auto& r) { return r.ok; });
    EXPECT_EQ(imported, 1);
    for (const auto& r : results) {
        if (!r.ok) {
            EXPECT_THAT(r.reason, HasSubstr("Duplicate pack"));
        }
    }
    // One folder and no "Ember Tools (1)": an import that had looked for the pack before the first
    // one finished would have added a second copy.
    EXPECT_THAT(local_test::tree(games() / "behavior_packs"),
                ElementsAre("Ember Tools", "Ember Tools/manifest.json", "Ember Tools/pack_icon.png", "Ember Tools/scripts",
                            "Ember Tools/scripts/main.js"));
}

// What a killed import leaves, and what the next start makes of it.
TEST_F(ImporterTest, SweepRemovesTheLeftoversOfDeadProcessesAndRestoresAReplacedPack) {
    ASSERT_TRUE(import(mcpack("v1.mcpack")).ok);
    const auto packs = games() / "behavior_packs";
    // A process that is surely gone: a child that has exited and been reaped.
    const pid_t dead = ::fork();
    // The child ends at once and is reaped on the next line. Until then its number would still
    // belong to a process, and the sweep could take its folders for those of a running import.
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead);
    // The number of this very process, which is running, so the staging folder named after it has
    // to stay as the work of an import still under way.
    const std::string live = std::to_string(::getpid());
    local_test::put_file(packs / (".emberleaf-import-" + d + "-0123456789abcdef/manifest.json"), "half");
    local_test::put_file(packs / (".emberleaf-import-" + live + "-0123456789abcdef/manifest.json"), "running");
    // An upgrade killed between its two steps: the old version moved aside,
    // its successor never in place.
    fs::rename(packs / "Ember Tools", packs / (".emberleaf-replaced-" + d + "-0123456789abcdef-Ember Tools"));
    // And one whose successor did land: the old copy only waits for removal.
    local_test::put_file(packs / "Other/manifest.json", "new");
    // "Other" already has its new version in place, so this older copy has to be removed and not
    // moved back. That is the difference from "Ember Tools", whose place is empty.
    local_test::put_file(packs / (".emberleaf-replaced-" + d + "-fedcba9876543210-Other/manifest.json"), "old");
    local_test::put_file(packs / ".hidden-by-someone-else/file", "theirs");
    // Names that only look like ours (a random part that is not sixteen hex
    // digits, no folder after it, a trailing part on a staging name) belong
    // to someone else: neither restored under a guessed name nor removed.
    const std::vector<std::string> lookalikes{
        ".emberleaf-replaced-" + d + "-abcd-Hearth Recipes",
        ".emberleaf-replaced-" + d + "-0123456789abcdef",
        ".emberleaf-replaced-" + d + "-0123456789ABCDEF-Upper",
        ".emberleaf-import-" + d + "-0123456789abcdef-more",
        ".emberleaf-import-" + d,
    };
    for (const auto& name : lookalikes) local_test::put_file(packs / name / "file", "theirs");

    const auto done = PackImporter(dir_ / "minecraft").sweep();
    // One line for each thing done: the dead process's staging folder removed, "Ember Tools" put
    // back, and the old copy of "Other" removed. What was left alone is not reported.
    EXPECT_EQ(done.size(), 3U) << testing::PrintToString(done);
    for (const auto& name : lookalikes)
        EXPECT_EQ(local_test::file_text(packs / name / "file"), "theirs") << name << " was touched";
    // Removed once they have been checked, so the list below needs to name only what the sweep
    // decided about.
    for (const auto& name : lookalikes) fs::remove_all(packs / name);
    EXPECT_THAT(local_test::tree(packs),
                ElementsAre(".emberleaf-import-" + live + "-0123456789abcdef",
                            ".emberleaf-import-" + live + "-0123456789abcdef/manifest.json", ".hidden-by-someone-else",
                            ".hidden-by-someone-else/file", "Ember Tools", "Ember Tools/manifest.json",
                            "Ember Tools/pack_icon.png", "Ember Tools/scripts", "Ember Tools/scripts/main.js", "Other",
                            "Other/manifest.json"));
    EXPECT_EQ(local_test::file_text(packs / "Other/manifest.json"), "new");
    // The restored pack counts as imported again.
    EXPECT_THAT(import(mcpack("again.mcpack")).reason, HasSubstr("Duplicate pack"));
}

// A skin pack's upgrade cut short once its journal was written (the new
// version staged, nothing moved yet) is finished at the next start, in
// skin_packs, as an add-on's would be.
TEST_F(ImporterTest, ACutShortSkinPackUpgradeIsFinishedFromItsJournal) {
    const Manifest v1 = with([](Manifest& m) {
        m.type = "skin_pack";
        m.min_engine = false;
        m.name = "Ember Skins";
    });
    ASSERT_TRUE(import(pack_with(dir_.path(), "v1.mcpack", [&](ZipWriter& z) {
                    z.file("manifest.json", v1.text());
                    z.file("skins.json", "1");
                })).ok);
    const auto packs = games() / "skin_packs";
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead);
    // Named after a process that has ended, as a killed import would have left it. The folder
    // holds the complete new version, which is what makes it possible to finish the upgrade
    // instead of undoing it.
    const auto staged = packs / (".emberleaf-import-" + d + "-0123456789abcdef");
    Manifest v2 = v1;
    v2.version = "[1, 1, 0]";
    local_test::put_file(staged / "manifest.json", v2.text());
    local_test::put_file(staged / "skins.json", "2");
    namespace journal = hosts::local::pack_import;
    // The installed folder appears twice because the upgrade goes into the very folder the old
    // version is in. The last path is where the old version is to be moved aside; it does not
    // exist yet, as the import is taken to have stopped before its first move.
    journal::JournalPack pack{"Ember Skins", kHeaderUuid, {1, 1, 0}, staged, packs / "Ember Skins", packs / "Ember Skins",
                              packs / (".emberleaf-replaced-" + d + "-0123456789abcdef-Ember Skins")};
    const journal::InstallJournal record(dir_ / "minecraft", games());
    record.begin({pack}, "v2.mcpack");

    const auto done = PackImporter(dir_ / "minecraft").sweep();
    EXPECT_THAT(done, testing::Contains(HasSubstr("Finished an unfinished install of \xE2\x80\x9C" "Ember Skins")));
    // The record has to go once the work is done, or the next start would find an unfinished
    // install again. The tree below also shows that neither the staging folder nor the old version
    // set aside remains.
    EXPECT_FALSE(fs::exists(record.file()));
    EXPECT_THAT(local_test::tree(packs), ElementsAre("Ember Skins", "Ember Skins/manifest.json", "Ember Skins/skins.json"));
    EXPECT_EQ(local_test::file_text(packs / "Ember Skins/skins.json"), "2");
}

// --- the phases on their own ------------------------------------------------

namespace phases = hosts::local::pack_import;

class ImporterPhaseTest : public ImporterTest {
protected:
    // The phases up to the plan, as an import runs them.
    struct Planned {
        // The opened package is kept along with what was read from it, because extracting reads
        // from it again later.
        phases::OpenedPackage package;
        std::vector<phases::Pack> packs;
        std::vector<phases::PackPlan> plans;
    };
    // Each step takes what the one before gave: the opened package yields the packs, and both
    // together yield the plans. Errors are thrown as phases::Refusal and are not caught here, so a
    // package that cannot be planned fails the test.
    Planned plan(const fs::path& package) const {
        Planned p{phases::open_package(package, {}), {}, {}};
        p.packs = phases::read_packs(p.package);
        p.plans = phases::plan_unpacking(p.package, p.packs, games());
        return p;
    }
};

struct PlanCase {
    const char* name;
    const char* file;
    // Fills the archive. The folder is passed along for cases that first have to build an inner
    // pack as a file of its own.
    std::function<void(ZipWriter&, const fs::path& dir)> entries;
    // What is expected for one pack: the kind folder it goes to, then its folders and files,
    // relative to the pack and in the order they are planned.
    struct Expected {
        const char* kind;
        std::vector<std::string> folders;
        std::vector<std::string> files;
    };
    std::vector<Expected> packs;
};

class ImporterPlanTest : public ImporterPhaseTest, public testing::WithParamInterface<PlanCase> {};

// The plan alone decides what is written where: a folder planned twice or
// after what is in it, or a file of another pack, would show only as an odd
// failure half-way through the unpacking.
TEST_P(ImporterPlanTest, PlansEachFolderOnceBeforeItsContentsAndOnlyThePacksOwnFiles) {
    const auto package =
        pack_with(dir_.path(), GetParam().file, [&](ZipWriter& z) { GetParam().entries(z, dir_.path()); });
    const auto planned = plan(package);
    // Stops the test when the counts differ, since the loop below uses one index for both lists.
    ASSERT_EQ(planned.plans.size(), GetParam().packs.size());
    for (std::size_t i = 0; i < planned.plans.size(); ++i) {
        const auto& expected = GetParam().packs[i];
        const auto& got = planned.plans[i];
        SCOPED_TRACE(got.name);
        EXPECT_EQ(got.kind_folder, games() / expected.kind);
        // The order is compared too, as a parent has to come before what is in it for each folder
        // to be creatable in turn.
        EXPECT_EQ(got.folders, expected.folders);
        std::vector<std::string> files;
        for (const auto& f : got.files) files.push_back(f.path);
        EXPECT_EQ(files, expected.files);
    }
    EXPECT_FALSE(fs::exists(dir_ / "minecraft")) << "a plan writes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImporterPlanTest,
    testing::Values(
        PlanCase{"FoldersGivenAndImplied",
                 "deep.mcpack",
                 [](ZipWriter& z, const fs::path&) {
                     // Traced: "a/b/" gives a and a/b, the file deep.txt adds a/b/c, x.txt needs
                     // nothing new, "empty/" adds itself, and the late "a/" is known already. That
                     // leaves a, a/b, a/b/c and empty, each once, though "a" is named by four
                     // entries.
                     z.file("manifest.json", Manifest{}.text());
                     z.folder("a/b/");
                     z.file("a/b/c/deep.txt", "d");
                     z.file("a/x.txt", "x");
                     z.folder("empty/");
                     z.folder("a/");
                 },
                 {{"behavior_packs", {"a", "a/b", "a/b/c", "empty"}, {"manifest.json", "a/b/c/deep.txt", "a/x.txt"}}}},
        PlanCase{"AddonPacksLeaveTheirFolderNameAndSideFilesBehind",
                 "two.mcaddon",
                 [](ZipWriter& z, const fs::path&) {
                     // "BP" is also the beginning of "BP2", so a pack's entries have to be matched
                     // by the folder name with its slash. By the bare name, the files of the
                     // second pack would turn up in the first.
                     z.file("BP/manifest.json", Manifest{}.text());
                     z.file("BP/scripts/main.js", "say hi");
                     z.file("BP2/manifest.json", resource_manifest().text());
                     z.file("BP2/textures/t.png", "png");
                     z.file("__MACOSX/BP/._main.js", "x");
                     z.file("readme.txt", "not a pack");
                 },
                 {{"behavior_packs", {"scripts"}, {"manifest.json", "scripts/main.js"}},
                  {"resource_packs", {"textures"}, {"manifest.json", "textures/t.png"}}}},
        PlanCase{"AnInnerMcpackFromItsOwnArchive",
                 "inner.mcaddon",
                 [](ZipWriter& z, const fs::path& d) {
                     // Paths in the plan are those inside the inner archive; the name In.mcpack is
                     // no part of them. The two lambda parameters are the outer and the inner
                     // archive.
                     const auto inner = pack_with(d, "in.mcpack", [](ZipWriter& i) {
                         i.file("manifest.json", Manifest{}.text());
                         i.file("functions/tick.mcfunction", "say tick");
                     });
                     z.file("In.mcpack", local_test::file_text(inner));
                 },
                 {{"behavior_packs", {"functions"}, {"manifest.json", "functions/tick.mcfunction"}}}}),
    local_test::CaseName{});

// A package of many files in a few folders, stored and compressed, some
// larger than every buffer on the way and some empty.
std::map<std::string, std::string> many_files() {
    // 164 files in three folders: 120 small texts, 40 of 20,000 to 58,883 bytes, three of about
    // 700,000, and an empty one. The map keeps them sorted by name, so the entries have the same
    // order in each archive made from it.
    std::map<std::string, std::string> files;
    for (int i = 0; i < 120; ++i) files["recipes/r" + std::to_string(i) + ".json"] = "{\"n\": " + std::to_string(i) + "}";
    for (int i = 0; i < 40; ++i) files["textures/t" + std::to_string(i) + ".png"] = noise(20'000 + 997 * i, i + 1);
    for (int i = 0; i < 3; ++i) files["sounds/s" + std::to_string(i) + ".ogg"] = noise(700'000 + i, 100 + i);
    files["sounds/silence.ogg"] = "";
    return files;
}

fs::path many_files_pack(const fs::path& dir, const std::string& file, const std::map<std::string, std::string>& files) {
    return pack_with(dir, file, [&](ZipWriter& z) {
        z.file("manifest.json", Manifest{}.text());
        int n = 0;
        // Every second file is stored and the others are compressed, counted in the map's order.
        // ADamagedEntryAmongMany depends on which of the two its file gets.
        for (const auto& [name, content] : files) z.file(name, content, ++n % 2 == 0);
    });
}

class ImporterExtractTest : public ImporterPhaseTest, public testing::WithParamInterface<unsigned> {};

TEST_P(ImporterExtractTest, EveryFileIsAsInTheArchiveAndOnlyCommittingKeepsAnything) {
    const auto files = many_files();
    const auto planned = plan(many_files_pack(dir_.path(), "many.mcpack", files));
    {
        // `staged` owns the staging folders. Nothing here commits them, so they have to disappear
        // when it goes out of scope at the end of this block, and the check after the block looks
        // for just that.
        const auto staged = phases::extract_to_staging(planned.package, planned.plans, nullptr, GetParam());
        ASSERT_EQ(staged.folders().size(), 1U);
        const fs::path folder = staged.folders().front();
        EXPECT_EQ(folder.parent_path(), games() / "behavior_packs");
        EXPECT_EQ(local_test::file_text(folder / "manifest.json"), Manifest{}.text());
        for (const auto& [name, content] : files) {
            // Compared inside EXPECT_TRUE, so a mismatch reports the file's name and does not
            // print hundreds of kilobytes of noise.
            EXPECT_TRUE(local_test::file_text(folder / name) == content) << name << " differs";
        }
        // 164 files, the manifest and the folders recipes, sounds and textures make 168 entries,
        // so nothing extra may be there either.
        EXPECT_EQ(local_test::tree(folder).size(), files.size() + 1 + 3) << "the files, the manifest, three folders";
    }
    EXPECT_THAT(local_test::tree(dir_ / "minecraft"), testing::IsEmpty())
        << "staging and the folders made for it go with it when nothing was committed";
}

INSTANTIATE_TEST_SUITE_P(Threads, ImporterExtractTest, testing::Values(1U, 4U),
                         [](const auto& threads) { return std::to_string(threads.param) + "Threads"; });

struct ExtractFailure {
    const char* name;
    // Makes the package; then spoils it or the import after it was opened.
    std::function<fs::path(const fs::path& dir)> make;
    // May be empty, for a package that was already spoiled when it was made; the test checks for
    // that before calling it.
    std::function<void(const fs::path& dir, const fs::path& package, std::atomic<bool>& stop)> after_open;
    const char* reason;
};

class ImporterExtractFailureTest : public ImporterPhaseTest, public testing::WithParamInterface<ExtractFailure> {};

// On four threads: whichever thread meets the failure, it is the one
// reported, the others stop, and nothing stays.
TEST_P(ImporterExtractFailureTest, RefusesWithTheReasonAndLeavesNothing) {
    const auto package = GetParam().make(dir_.path());
    // Opening and planning must still succeed here, as a refusal at this point would not be
    // caught. The failure has to come from the extraction that follows.
    const auto planned = plan(package);
    std::atomic<bool> stop{false};
    if (GetParam().after_open) GetParam().after_open(dir_.path(), package, stop);
    // The opened package already holds its file, so that one is in both counts. The difference is
    // what the four threads opened for themselves.
    const auto files_before = open_files();
    try {
        phases::extract_to_staging(planned.package, planned.plans, &stop, 4);
        ADD_FAILURE() << "unpacked";
    } catch (const phases::Refusal& r) {
        EXPECT_THAT(r.what(), HasSubstr(GetParam().reason));
        EXPECT_THAT(r.what(), Not(HasSubstr(".emberleaf-import-"))) << "a staging path in the reason";
    }
    EXPECT_THAT(local_test::tree(dir_ / "minecraft"), testing::IsEmpty());
    EXPECT_EQ(open_files(), files_before) << "a file left open";
}

// Another program replacing the package under its name once it is checked
// (two installs sharing a data folder): every thread reads the package as it
// was checked, through the file already open, never the newer one.
TEST_F(ImporterPhaseTest, APackageReplacedAfterItWasCheckedIsUnpackedAsChecked) {
    if (!fs::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc: a replaced package is refused instead";
    const auto package = many_files_pack(dir_.path(), "swapped.mcpack", many_files());
    const auto planned = plan(package);
    auto other = many_files();
    other["recipes/r0.json"] = "{\"swapped\": true}";
    // The rename puts another file under the package's name, while the first one lives on for as
    // long as it is open. Opening by name again would give {"swapped": true} for r0.json instead
    // of {"n": 0}.
    fs::rename(many_files_pack(dir_.path(), "other.mcpack", other), package);
    const auto staged = phases::extract_to_staging(planned.package, planned.plans, nullptr, 4);
    EXPECT_EQ(local_test::file_text(staged.folders()[0] / "recipes/r0.json"), many_files().at("recipes/r0.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImporterExtractFailureTest,
    testing::Values(
        ExtractFailure{"ADamagedEntryAmongMany",
                       [](const fs::path& d) {
                           auto files = many_files();
                           // The patch needs this file to be stored, so that its text appears in
                           // the archive. It is: in sorted order 120 recipes, 4 sounds and 37
                           // textures come before t7.png, which makes it number 162, an even one.
                           // Adding or removing a file ahead of it would make it a compressed one.
                           files["textures/t7.png"] = "0123456789abcdef0123456789abcdef";
                           auto p = many_files_pack(d, "damaged.mcpack", files);
                           local_test::patch_file(p, "0123456789abcdef", "0123456789abcdeX");
                           return p;
                       },
                       {},
                       "damaged.mcpack: textures/t7.png is damaged"},
        ExtractFailure{"Stopped",
                       [](const fs::path& d) { return many_files_pack(d, "stopped.mcpack", many_files()); },
                       [](const fs::path&, const fs::path&, std::atomic<bool>& stop) { stop = true; },
                       "stopped.mcpack: the import was stopped"}),
    local_test::CaseName{});

struct CommitCase {
    const char* name;
    bool older_version_there;
};

class ImporterCommitTest : public ImporterPhaseTest, public testing::WithParamInterface<CommitCase> {};

// The second pack of an add-on cannot take its place: the first, already in
// place, goes back to what was there, so the add-on is old or new as a whole.
TEST_P(ImporterCommitTest, APackThatCannotTakeItsPlacePutsBackTheOnesBeforeIt) {
    if (GetParam().older_version_there) {
        ASSERT_TRUE(import(tools_addon(dir_.path(), "v1.mcaddon")).ok);
    }
    const auto before = local_test::tree(dir_ / "minecraft");
    const auto newer =
        tools_addon(dir_.path(), "v2.mcaddon", [](ZipWriter& z) { z.file("Tools BP/new.txt", "2"); }, "[1, 1, 0]");
    const auto planned = plan(newer);
    // One entry for each pack in the package, in the same order, and empty where no older version
    // is installed. commit_packs uses it to know what has to make way.
    const auto replaced = phases::packs_replaced(planned.packs, games());
    ASSERT_EQ(replaced.size(), 2U);
    EXPECT_EQ(replaced[0].has_value(), GetParam().older_version_there);
    {
        auto staged = phases::extract_to_staging(planned.package, planned.plans, nullptr);
        // With its staged folder gone, the second pack cannot be moved into place. That is found
        // out only after the first one has been moved, which is exactly the point from which
        // everything has to be put back.
        fs::remove_all(staged.folders()[1]);  // the resource pack's is gone
        try {
            phases::commit_packs(staged, planned.packs, replaced, games());
            ADD_FAILURE() << "committed";
        } catch (const phases::Refusal& r) {
            EXPECT_THAT(r.what(), HasSubstr("v2.mcaddon: cannot "));
            EXPECT_THAT(r.what(), HasSubstr((games() / "resource_packs").string()));
        }
    }
    // Compared after `staged` has gone, so leftovers of the staging would show as well. With
    // nothing installed before, even the kind folders made for the import have to be gone again.
    EXPECT_EQ(local_test::tree(dir_ / "minecraft"), before);
    if (GetParam().older_version_there) {
        // new.txt exists only in version 1.1.0. Its absence shows that the old content is back,
        // which the tree of names on its own also says but a folder half replaced might not.
        EXPECT_FALSE(fs::exists(games() / "behavior_packs/Tools BP/new.txt"));
        EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Tools BP/items/pick.json"), "{}");
    }
}

TEST_P(ImporterCommitTest, EveryPackTakesItsPlace) {
    if (GetParam().older_version_there) {
        ASSERT_TRUE(import(tools_addon(dir_.path(), "v1.mcaddon")).ok);
    }
    const auto newer =
        tools_addon(dir_.path(), "v2.mcaddon", [](ZipWriter& z) { z.file("Tools BP/new.txt", "2"); }, "[1, 1, 0]");
    const auto planned = plan(newer);
    {
        auto staged = phases::extract_to_staging(planned.package, planned.plans, nullptr);
        // The paths returned are where the packs ended up, in package order. With an older version
        // present they are the same folders as before and not numbered copies, since the packs
        // have the same UUIDs.
        const auto places =
            phases::commit_packs(staged, planned.packs, phases::packs_replaced(planned.packs, games()), games());
        EXPECT_THAT(places, ElementsAre(games() / "behavior_packs/Tools BP", games() / "resource_packs/Tools RP"));
    }
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Tools BP/new.txt"), "2");
    EXPECT_THAT(local_test::tree(games() / "behavior_packs"),
                ElementsAre("Tools BP", "Tools BP/items", "Tools BP/items/pick.json", "Tools BP/manifest.json",
                            "Tools BP/new.txt"))
        << "nothing of the older version, and no staging folder once the staged packs are gone";
}

INSTANTIATE_TEST_SUITE_P(Cases, ImporterCommitTest,
                         testing::Values(CommitCase{"NothingThereBefore", false}, CommitCase{"OlderVersionThere", true}),
                         local_test::CaseName{});

}  // namespace
