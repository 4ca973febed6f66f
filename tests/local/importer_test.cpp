// The built-in importer: valid packages land in Minecraft's pack folders;
// unsafe or invalid ones are refused with nothing written; duplicates and
// upgrades.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hosts/local/pack_importer.hpp"
#include "support.hpp"

namespace {

using hosts::local::ImportLimits;
using hosts::local::ImportResult;
using hosts::local::PackImporter;
using local_test::ScratchDir;
using local_test::ZipWriter;
using testing::ElementsAre;
using testing::HasSubstr;
namespace fs = std::filesystem;

constexpr const char* kHeaderUuid = "0f4f5d2a-6c1e-4b7a-9d3e-1a2b3c4d5e6f";
constexpr const char* kModuleUuid = "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d";
constexpr const char* kRpHeaderUuid = "1a2b3c4d-5e6f-4a7b-8c9d-0e1f2a3b4c5d";
constexpr const char* kRpModuleUuid = "2b3c4d5e-6f7a-4b8c-9d0e-1f2a3b4c5d6e";

struct Manifest {
    std::string name = "Ember Tools";
    std::string uuid = kHeaderUuid;
    std::string version = "[1, 0, 0]";
    std::string type = "data";
    std::string module_uuid = kModuleUuid;
    bool min_engine = true;

    std::string text() const {
        return R"({"format_version": 2, "header": {"name": ")" + name + R"(", "description": "test", "uuid": ")" +
               uuid + R"(", "version": )" + version + (min_engine ? R"(, "min_engine_version": [1, 20, 0])" : "") +
               R"(}, "modules": [{"type": ")" + type + R"(", "uuid": ")" + module_uuid + R"(", "version": [1, 0, 0]}]})";
    }
};

Manifest with(const std::function<void(Manifest&)>& change) {
    Manifest m;
    change(m);
    return m;
}

class ImporterTest : public testing::Test {
protected:
    fs::path games() const { return dir_ / "minecraft" / "games" / "com.mojang"; }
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
    EXPECT_THAT(local_test::tree(games()),
                ElementsAre("behavior_packs", "behavior_packs/Ember Tools", "behavior_packs/Ember Tools/manifest.json",
                            "behavior_packs/Ember Tools/pack_icon.png", "behavior_packs/Ember Tools/scripts",
                            "behavior_packs/Ember Tools/scripts/main.js"));
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/scripts/main.js"), "say hi");
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/manifest.json"), Manifest{}.text());
}

TEST_F(ImporterTest, UnpacksEachPackOfAnMcaddonIntoItsKind) {
    const auto path = dir_ / "2Addon.mcaddon";
    {
        ZipWriter zip(path);
        zip.file("Tools BP/manifest.json", Manifest{}.text());
        zip.file("Tools BP/items/pick.json", "{}");
        Manifest rp;
        rp.name = "Ember Tools Resources";
        rp.uuid = kRpHeaderUuid;
        rp.module_uuid = kRpModuleUuid;
        rp.type = "resources";
        zip.file("Tools RP/manifest.json", rp.text());
        zip.file("Tools RP/textures/pick.png", "png");
        zip.file("__MACOSX/._junk", "x");
        zip.close();
    }
    const auto result = import(path);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.pack_names, ElementsAre("Ember Tools", "Ember Tools Resources"));
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Tools BP/items/pick.json"), "{}");
    EXPECT_EQ(local_test::file_text(games() / "resource_packs/Tools RP/textures/pick.png"), "png");
    EXPECT_FALSE(fs::exists(games() / "behavior_packs/__MACOSX"));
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
        zip.file("texts/en_US.lang", "## pack texts\r\npack.name=Hearth Recipes\t## shown in the list\r\npack.description=x\r\n");
        zip.close();
    }
    const auto result = import(path);
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_THAT(result.pack_names, ElementsAre("Hearth Recipes"));
    EXPECT_TRUE(fs::exists(games() / "behavior_packs/Hearth Recipes/texts/en_US.lang"));
}

TEST_F(ImporterTest, TheShippedPackagesImport) {
    for (const char* name :
         {"1EmberleafHearthRecipes.mcpack", "2EmberleafEmberforgeTools.mcaddon", "3EmberleafOreOutlines.mcpack"}) {
        const auto result = import(fs::path(EMBERLEAF_ASSETS_DIR) / name);
        EXPECT_TRUE(result.ok) << name << ": " << result.reason;
        EXPECT_THAT(result.pack_names, testing::Each(testing::Not(testing::StartsWith("pack.")))) << name;
    }
}

// --- refusals: nothing may be written -------------------------------------

struct Refusal {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    const char* reason;
    ImportLimits limits{};
};

class ImporterRefusalTest : public ImporterTest, public testing::WithParamInterface<Refusal> {};

TEST_P(ImporterRefusalTest, RefusesWithTheReasonAndWritesNothing) {
    const auto package = GetParam().make(dir_.path());
    const auto result = import(package, GetParam().limits);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.reason, HasSubstr(GetParam().reason));
    EXPECT_THAT(local_test::tree(dir_ / "minecraft"), testing::IsEmpty());
}

fs::path pack_with(const fs::path& dir, const std::string& file, const std::function<void(ZipWriter&)>& add) {
    const auto path = dir / file;
    ZipWriter zip(path);
    add(zip);
    zip.close();
    return path;
}

fs::path bad_manifest(const fs::path& dir, const std::string& manifest) {
    return pack_with(dir, "bad.mcpack", [&](ZipWriter& z) { z.file("manifest.json", manifest); });
}

ImportLimits small_size_limit() {
    ImportLimits l;
    l.max_unpacked_bytes = 1 << 20;
    return l;
}

std::string noise(std::size_t size) {
    std::string s(size, '\0');
    std::uint64_t x = 88172645463325252ULL;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Unsafe, ImporterRefusalTest,
    testing::Values(
        Refusal{"AbsolutePath",
                [](const fs::path& d) {
                    auto p = pack_with(d, "abs.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.file("Xtmp/evil.txt", "x");
                    });
                    local_test::patch_file(p, "Xtmp/evil.txt", "/tmp/evil.txt");
                    return p;
                },
                "absolute path: /tmp/evil.txt"},
        Refusal{"ParentFolder",
                [](const fs::path& d) {
                    auto p = pack_with(d, "up.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.file("scripts/XX/XX/evil.txt", "x");
                    });
                    local_test::patch_file(p, "scripts/XX/XX/evil.txt", "scripts/../../evil.txt");
                    return p;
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
                    auto p = pack_with(d, "twice.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.file("scripts/a.js", "first");
                        z.file("scripts/b.js", "second");
                    });
                    local_test::patch_file(p, "scripts/b.js", "scripts/a.js");
                    return p;
                },
                "has two entries of the same name"},
        Refusal{"DuplicateNamesOnceNormalised",
                [](const fs::path& d) {
                    auto p = pack_with(d, "twice.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.file("scripts/a.js", "first");
                        z.file("scripts/ab.js", "second");
                    });
                    local_test::patch_file(p, "scripts/ab.js", "scripts//a.js");
                    return p;
                },
                "has the entry scripts/a.js twice"},
        Refusal{"FileAlsoUsedAsFolder",
                [](const fs::path& d) {
                    return pack_with(d, "clash.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.file("scripts", "a file");
                        z.file("scripts/main.js", "x");
                    });
                },
                "scripts as a file and as a folder"},
        Refusal{"TooManyEntries",
                [](const fs::path& d) {
                    return pack_with(d, "many.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        for (int i = 0; i < 10'000; ++i) z.file("f/" + std::to_string(i), "", true);
                    });
                },
                "more than 10000 entries"},
        Refusal{"TooLargeUnpacked",
                [](const fs::path& d) {
                    return pack_with(d, "large.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
                        z.file("a.bin", noise(600 << 10), true);
                        z.file("b.bin", noise(600 << 10), true);
                    });
                },
                "unpacks to more than 1 MiB", small_size_limit()},
        Refusal{"CompressedTooWell",
                [](const fs::path& d) {
                    return pack_with(d, "bomb.mcpack", [](ZipWriter& z) {
                        z.file("manifest.json", Manifest{}.text());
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
                    return pack_with(d, "pack.zip", [](ZipWriter& z) { z.file("manifest.json", Manifest{}.text()); });
                },
                "neither an .mcpack nor an .mcaddon"},
        Refusal{"Missing", [](const fs::path& d) { return d / "gone.mcpack"; }, "gone.mcpack is not a readable zip"}),
    local_test::CaseName{});

INSTANTIATE_TEST_SUITE_P(
    Invalid, ImporterRefusalTest,
    testing::Values(
        Refusal{"NoManifest",
                [](const fs::path& d) { return pack_with(d, "empty.mcpack", [](ZipWriter& z) { z.file("readme.txt", "x"); }); },
                "no manifest.json at its root"},
        Refusal{"ManifestInASubfolder",
                [](const fs::path& d) {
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
                "holds no pack folder"}),
    local_test::CaseName{});

// --- already imported -----------------------------------------------------

TEST_F(ImporterTest, TheSameOrAnOlderVersionIsADuplicate) {
    ASSERT_TRUE(import(mcpack("v1.mcpack")).ok);
    const auto before = local_test::tree(games());
    for (const char* version : {"[1, 0, 0]", "[0, 9, 9]"}) {
        const auto result = import(mcpack("again.mcpack", with([&](Manifest& m) { m.version = version; }), "other"));
        EXPECT_FALSE(result.ok) << version;
        EXPECT_EQ(result.reason, "Duplicate pack: \xE2\x80\x9C" "Ember Tools\xE2\x80\x9D 1.0.0 is already imported");
        EXPECT_EQ(local_test::tree(games()), before);
        EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/scripts/main.js"), "say hi");
    }
}

TEST_F(ImporterTest, AHigherVersionReplacesTheOlderOne) {
    ASSERT_TRUE(import(mcpack("v1.mcpack")).ok);
    local_test::put_file(games() / "behavior_packs/Ember Tools/old-only.txt", "from 1.0.0");
    const auto path = dir_ / "v2.mcpack";
    {
        ZipWriter zip(path);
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
    const auto other = with([](Manifest& m) {
        m.uuid = kRpHeaderUuid;
        m.module_uuid = kRpModuleUuid;
    });
    ASSERT_TRUE(import(mcpack("b.mcpack", other, "second")).ok);
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools/scripts/main.js"), "say hi");
    EXPECT_EQ(local_test::file_text(games() / "behavior_packs/Ember Tools (1)/scripts/main.js"), "second");
}

TEST_F(ImporterTest, AStoppedImportLeavesNothing) {
    std::atomic<bool> stop{true};
    const auto result = PackImporter(dir_ / "minecraft").import(mcpack("1Tools.mcpack"), &stop);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.reason, HasSubstr("stopped"));
    EXPECT_THAT(local_test::tree(games()), testing::Each(testing::Not(HasSubstr("/"))))
        << "only the empty kind folder may stay";
}

TEST_F(ImporterTest, NamesThatCouldEscapeBecomeSafeFolderNames) {
    const auto result = import(mcpack("x.mcpack", with([](Manifest& m) { m.name = "../..\\\\Evil: \\\"pack\\\""; })));
    ASSERT_TRUE(result.ok) << result.reason;
    const auto names = local_test::tree(games() / "behavior_packs");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "_.._Evil_ _pack_");
}

}  // namespace
