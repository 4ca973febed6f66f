// The built program under real faults: every file system call of an
// install, a skin save and an upgrade import is failed in turn (a preloaded
// shim), and the program is killed at random points of installs. After each
// run: nothing half-written under a final name, the older copy intact,
// success reported only for what is there, a reason for what is not, and
// after the next start nothing of the run left behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hosts/local/pack_importer.hpp"
#include "support/console_output.hpp"
#include "support/process.hpp"
#include "support/test_folder.hpp"
#include "support/walks.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

using support::read_all;

// Every file below `folder` with its bytes, by relative path.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        out[e.path().lexically_relative(folder).string()] = e.is_regular_file() ? read_all(e.path()) : "/";
    }
    return out;
}

// Names the program made for itself and must not leave (the lock file of
// the Minecraft folder may stay: it is only ever locked, never written).
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    if (!fs::exists(folder)) return found;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.find(".emberleaf-") != std::string::npos && name != ".emberleaf-import.lock")
            found.push_back(e.path().lexically_relative(folder).string());
    }
    return found;
}

const std::string kAssets = EMBERLEAF_ASSETS_DIR;

std::string install_script(int addon) { return support::install_walk(addon) + "screen\nlog\n"; }
const std::string kSkinScript =
    "wait 25\ntap Canvas/s2/Skins\nadvert close\nwait 0.5\ntap Canvas/s8/Skin4\ntap Canvas/s14/Save\nwait 0.5\n"
    "advert watch\nwait 1\nscreen\nwait 2\nlog\n";

class Faults : public ::testing::Test {
protected:
    fs::path home() const { return dir / "home"; }
    fs::path data() const { return home() / "data"; }
    fs::path packs(const char* kind = "behavior_packs") const {
        return home() / "minecraft" / "games" / "com.mojang" / kind;
    }
    fs::path album() const { return home() / "gallery" / "Skins Minecraft"; }

    struct Run {
        int status = -1;
        std::string out;
        std::string fault;  // the call the shim failed, empty when it failed none
    };

    std::vector<std::string> argv(const std::string& script_path) const {
        return {std::string(EMBERLEAF_BINARY_DIR) + "/src/emberleaf", "--console", "--script", script_path,
                "--no-programs", "--lang", "en", "--data", data().string(), "--gallery",
                (home() / "gallery").string(), "--minecraft", (home() / "minecraft").string(),
                "--gallery-permission", "granted"};
    }

    // Starts the program on `script`, with its script and output in `folder`
    // (empty: the test's folder).
    std::unique_ptr<support::Child> spawn(const std::string& script, const std::vector<std::string>& extra_env,
                                          fs::path folder = {}) {
        if (folder.empty()) folder = dir.path();
        const fs::path script_path = folder / "script.txt";
        std::ofstream(script_path, std::ios::trunc) << script;
        std::vector<std::string> env = support::environment();
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return std::make_unique<support::Child>(argv(script_path.string()), env, folder / "out.txt");
    }

    // A run takes well under a second; one that hangs fails the test, named,
    // well before ctest's limit for the whole test would end it unexplained.
    static constexpr std::chrono::seconds kRunLimit{30};

    Run finish(support::Child& program) {
        Run r;
        r.status = program.finish(kRunLimit);
        r.out = read_all(dir / "out.txt");
        r.fault = read_all(dir / "fault.txt");
        return r;
    }

    // One run with the `at`-th call below home() failing (0: none).
    Run run(const std::string& script, long at) {
        if (at <= 0) return run_shimmed(script, {});
        return run_shimmed(script, {"EMBERLEAF_FAULT_AT=" + std::to_string(at)});
    }

    // One run under the shim, set by `settings` (EMBERLEAF_FAULT_AT and the
    // rest; the folder is home() unless they say); none: no shim.
    Run run_shimmed(const std::string& script, std::vector<std::string> settings) {
        fs::remove(dir / "fault.txt");
        if (!settings.empty()) {
            const bool own_folder = std::any_of(settings.begin(), settings.end(), [](const std::string& s) {
                return s.starts_with("EMBERLEAF_FAULT_DIR=");
            });
            if (!own_folder) settings.push_back("EMBERLEAF_FAULT_DIR=" + home().string());
            settings.insert(settings.begin(),
                            {"LD_PRELOAD=" EMBERLEAF_FAULT_SHIM, "EMBERLEAF_FAULT_LOG=" + (dir / "fault.txt").string(),
                             // The shim comes before the sanitizer's runtime in the asan build.
                             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
        }
        return finish(*spawn(script, settings));
    }

    // The two-pack add-on as a whole import makes it, and the same packs as
    // version 0.0.1 (marked so they can be told apart), each by its folder
    // below games/com.mojang.
    struct TwoPacks {
        std::map<std::string, std::map<std::string, std::string>> newer, older;
        fs::path older_minecraft;  // a Minecraft folder with the older version in it
    };
    TwoPacks two_packs() {
        TwoPacks t;
        const fs::path reference = dir / "reference";
        EXPECT_TRUE(hosts::local::PackImporter(reference).import(kAssets + "/2EmberleafEmberforgeTools.mcaddon").ok);
        for (const char* kind : {"behavior_packs", "resource_packs"}) {
            for (const auto& e : fs::directory_iterator(reference / "games" / "com.mojang" / kind))
                t.newer[std::string(kind) + "/" + e.path().filename().string()] = contents(e.path());
        }
        t.older_minecraft = dir / "older";
        fs::copy(reference, t.older_minecraft, fs::copy_options::recursive);
        for (const auto& [where, files] : t.newer) {
            const fs::path folder = t.older_minecraft / "games" / "com.mojang" / where;
            auto manifest = nlohmann::json::parse(read_all(folder / "manifest.json"));
            manifest["header"]["version"] = {0, 0, 1};
            std::ofstream(folder / "manifest.json", std::ios::trunc) << manifest.dump();
            std::ofstream(folder / "older.txt") << "0.0.1";
        }
        for (const auto& [where, files] : t.newer)
            t.older[where] = contents(t.older_minecraft / "games" / "com.mojang" / where);
        return t;
    }
    // The add-on in home()'s Minecraft folder as a whole: "new", "old" or
    // "none" when every pack is that; otherwise what each pack is.
    std::string add_on_state(const TwoPacks& t) const {
        std::set<std::string> states;
        std::string each;
        for (const auto& [where, files] : t.newer) {
            const auto now = contents(home() / "minecraft" / "games" / "com.mojang" / where);
            const std::string state = now == files ? "new" : now == t.older.at(where) ? "old" : now.empty() ? "none"
                                                                                                           : "broken";
            states.insert(state);
            each += where + ": " + state + "; ";
        }
        return states.size() == 1 ? *states.begin() : each;
    }

    // Fails each call of `script` in turn until a run passes without any;
    // `check` looks at the state after each. Returns the number of calls.
    long fail_each_call(const std::string& script, const std::function<void()>& prepare,
                        const std::function<void(const Run&)>& check) {
        long at = 1;
        for (;; ++at) {
            fs::remove_all(home());
            prepare();
            const Run r = run(script, at);
            SCOPED_TRACE("fault " + std::to_string(at) + ": " + r.fault);
            EXPECT_EQ(r.status, 0) << r.out;
            check(r);
            if (!leftovers(home()).empty()) {
                // The next start tidies what the failed run could not.
                run("wait 0\n", 0);
                EXPECT_THAT(leftovers(home()), ::testing::IsEmpty());
                check(r);
            }
            if (r.fault.empty()) break;
            if (::testing::Test::HasFailure()) break;  // one fault's story is enough to read
        }
        return at - 1;
    }

    // In memory where the machine has it: a flush there costs nothing, and
    // each case runs the program a few hundred times.
    support::TestFolder dir{"faults", support::memory_backed_folder()};
};

TEST_F(Faults, EveryFailingCallOfAnInstallLeavesTheOldCopyOrTheNewOneAndSaysWhich) {
    const std::string asset = read_all(kAssets + "/1EmberleafHearthRecipes.mcpack");
    const fs::path reference = dir / "reference";
    ASSERT_TRUE(hosts::local::PackImporter(reference).import(kAssets + "/1EmberleafHearthRecipes.mcpack").ok);
    const auto pack = contents(reference / "games" / "com.mojang" / "behavior_packs" / "Hearth Recipes");
    const fs::path copy = data() / "1EmberleafHearthRecipes.mcpack";

    const long points = fail_each_call(
        install_script(1),
        [&] {
            fs::create_directories(data());
            std::ofstream(copy) << "the copy of an earlier install";
        },
        [&](const Run& r) {
            const std::string now = read_all(copy);
            EXPECT_TRUE(now == asset || now == "the copy of an earlier install") << "a partial copy";
            const auto imported = contents(packs() / "Hearth Recipes");
            EXPECT_TRUE(imported.empty() || imported == pack) << "a partial pack";
            // The installed page only after the copy is whole and handed on;
            // otherwise the reason, in the user's language.
            const bool installed_page = r.out.find("\n  s10 ") != std::string::npos;
            if (installed_page) {
                EXPECT_EQ(now, asset) << "Installed shown for a copy that is not there";
            }
            if (now != asset) {
                EXPECT_THAT(r.out, HasSubstr("Not installed")) << r.out;
            }
            const bool said_done = r.out.find("Successfully imported \xE2\x80\x9CHearth Recipes\xE2\x80\x9D") !=
                                   std::string::npos;
            EXPECT_EQ(said_done, !imported.empty()) << r.out;
            if (imported.empty()) {
                EXPECT_THAT(r.out, ::testing::AnyOf(HasSubstr("Import failed: "), support::HasLogLine('E'))) << r.out;
                EXPECT_THAT(r.out, ::testing::Not(HasSubstr(".emberleaf-import-"))) << "a staging path in a message";
            }
        });
    RecordProperty("fault_points", static_cast<int>(points));
    std::printf("install: %ld fault points\n", points);
    EXPECT_GT(points, 10);
}

TEST_F(Faults, EveryFailingCallOfASkinSaveLeavesTheWholePictureOrNoneAndSaysWhy) {
    const std::string asset = read_all(kAssets + "/emberleaf_skin4.png");
    const long points = fail_each_call(kSkinScript, [] {}, [&](const Run& r) {
        const auto saved = contents(album());
        for (const auto& [name, bytes] : saved) EXPECT_EQ(bytes, asset) << name << " is not the whole picture";
        const bool toast_saved = r.out.find("Toast \"Saved to Gallery\"") != std::string::npos;
        EXPECT_EQ(toast_saved, !saved.empty()) << r.out;
        if (saved.empty()) {
            EXPECT_THAT(r.out, HasSubstr("Not saved")) << r.out;
            EXPECT_THAT(r.out, ::testing::AnyOf(support::HasLogLine('E'), support::HasLogLine('W'))) << r.out;
        } else {
            EXPECT_THAT(r.out, HasSubstr("Gallery: saved ")) << r.out;
        }
    });
    RecordProperty("fault_points", static_cast<int>(points));
    std::printf("skin save: %ld fault points\n", points);
    EXPECT_GT(points, 3);
}

// An upgrade over an installed older version: at every failing call each
// pack is the older version or the newer one, never missing or mixed.
TEST_F(Faults, EveryFailingCallOfAnUpgradeKeepsEachPackWholeOldOrWholeNew) {
    const TwoPacks packs = two_packs();
    const auto& newer = packs.newer;
    const auto& old_versions = packs.older;
    const fs::path& older = packs.older_minecraft;

    const long points = fail_each_call(
        install_script(2),
        [&] {
            fs::create_directories(home());
            fs::copy(older, home() / "minecraft", fs::copy_options::recursive);
        },
        [&](const Run& r) {
            int upgraded = 0;
            for (const auto& [where, files] : newer) {
                const auto now = contents(home() / "minecraft" / "games" / "com.mojang" / where);
                EXPECT_TRUE(now == files || now == old_versions.at(where)) << where << " is neither version";
                upgraded += now == files ? 1 : 0;
            }
            const bool said_done = r.out.find("Successfully imported") != std::string::npos;
            EXPECT_EQ(said_done, upgraded == static_cast<int>(newer.size())) << r.out;
            EXPECT_TRUE(upgraded == 0 || upgraded == static_cast<int>(newer.size())) << "half an add-on upgraded";
            if (!said_done) {
                EXPECT_THAT(r.out, ::testing::AnyOf(HasSubstr("Import failed: "), support::HasLogLine('E'))) << r.out;
            }
        });
    RecordProperty("fault_points", static_cast<int>(points));
    std::printf("upgrade import: %ld fault points\n", points);
    EXPECT_GT(points, 10);
}

// Programs installing the same add-on at once through one data folder, as
// several windows of the app would: the pack is imported once, every other
// import is a duplicate, and each program ends on the installed page.
TEST_F(Faults, ProgramsInstallingAtOnceImportThePackOnce) {
    constexpr int kPrograms = 4;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(home());
        std::vector<std::unique_ptr<support::Child>> programs;
        for (int i = 0; i < kPrograms; ++i) {
            // Each with its own output and script, all on the same folders.
            const fs::path own = dir / ("p" + std::to_string(i));
            fs::create_directories(own);
            programs.push_back(spawn(install_script(2), {}, own));
        }
        int imported = 0;
        int duplicates = 0;
        for (int i = 0; i < kPrograms; ++i) {
            EXPECT_EQ(programs[static_cast<std::size_t>(i)]->finish(kRunLimit), 0);
            const std::string out = read_all(dir / ("p" + std::to_string(i)) / "out.txt");
            imported += out.find("Successfully imported") != std::string::npos ? 1 : 0;
            duplicates += out.find("Duplicate pack") != std::string::npos ? 1 : 0;
            EXPECT_THAT(out, ::testing::Not(HasSubstr("Not installed"))) << out;
        }
        EXPECT_EQ(imported, 1);
        EXPECT_EQ(duplicates, kPrograms - 1);
        std::vector<std::string> folders;
        for (const char* kind : {"behavior_packs", "resource_packs"})
            for (const auto& e : fs::directory_iterator(packs(kind))) folders.push_back(e.path().filename().string());
        EXPECT_THAT(folders, ::testing::UnorderedElementsAre("EmberforgeTools_BP", "EmberforgeTools_RP"));
    }
}

// kill -9 at random points of installs of the two-pack add-on: the next
// start removes what the killed run left, and every pack and copy is whole.
TEST_F(Faults, AKilledInstallIsTidiedAtTheNextStart) {
    const std::string asset = read_all(kAssets + "/2EmberleafEmberforgeTools.mcaddon");
    const fs::path reference = dir / "reference";
    ASSERT_TRUE(hosts::local::PackImporter(reference).import(kAssets + "/2EmberleafEmberforgeTools.mcaddon").ok);
    const auto whole = contents(reference / "games");

    // How long one whole install takes here, to spread the kills over it.
    const auto start = std::chrono::steady_clock::now();
    run(install_script(2), 0);
    const auto whole_run = std::chrono::steady_clock::now() - start;
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    constexpr int kKills = 40;
    int killed = 0;
    for (int i = 0; i < kKills; ++i) {
        fs::remove_all(home());
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole_run) * (random() % 1000) / 1000;
        const auto program = spawn(install_script(2), {});
        std::this_thread::sleep_for(delay);
        program->signal(SIGKILL);
        const Run r = finish(*program);
        killed += r.status == 128 + SIGKILL ? 1 : 0;
        SCOPED_TRACE("kill " + std::to_string(i) + " after " + std::to_string(delay.count()) + " us");

        const Run next = run("wait 0\nlog\n", 0);
        EXPECT_EQ(next.status, 0) << next.out;
        EXPECT_THAT(leftovers(home() / "minecraft"), ::testing::IsEmpty());
        EXPECT_THAT(leftovers(home() / "data"), ::testing::IsEmpty());
        // An album is tidied at its first save of a run: the skin's.
        if (!leftovers(home() / "gallery").empty()) {
            const Run save = run(kSkinScript, 0);
            EXPECT_THAT(leftovers(home()), ::testing::IsEmpty()) << save.out;
        }
        const std::string copy = read_all(data() / "2EmberleafEmberforgeTools.mcaddon");
        EXPECT_TRUE(copy.empty() || copy == asset) << "a partial copy";
        const auto games = contents(home() / "minecraft" / "games");
        for (const auto& [name, bytes] : games) {
            if (name.find('/') == std::string::npos || name.ends_with(".emberleaf-import.lock")) continue;
            const auto it = whole.find(name);
            EXPECT_TRUE(it != whole.end() && it->second == bytes) << name << " is not as a whole import has it";
        }
    }
    RecordProperty("kills", killed);
    std::printf("crash: %d of %d runs killed before their end\n", killed, kKills);
}

// What the next start and a retry make of an add-on that a run left: after
// the start it is whole, old (`before`) or new, with nothing of the run left
// in the Minecraft and data folders; the retry then installs it.
#define EXPECT_WHOLE_AFTER_THE_NEXT_START_AND_A_RETRY(packs, before)                                          \
    do {                                                                                                      \
        const Run next = run("wait 0\nlog\n", 0);                                                            \
        EXPECT_EQ(next.status, 0) << next.out;                                                                \
        EXPECT_THAT(leftovers(home() / "minecraft"), ::testing::IsEmpty()) << next.out;                       \
        EXPECT_THAT(leftovers(home() / "data"), ::testing::IsEmpty()) << next.out;                            \
        EXPECT_THAT(add_on_state(packs), ::testing::AnyOf(std::string("new"), std::string(before))) << next.out; \
        const Run retry = run(install_script(2), 0);                                                          \
        EXPECT_EQ(retry.status, 0) << retry.out;                                                              \
        EXPECT_EQ(add_on_state(packs), "new") << retry.out;                                                   \
        EXPECT_THAT(retry.out, ::testing::AnyOf(HasSubstr("Successfully imported"), HasSubstr("Already imported"))) \
            << retry.out;                                                                                     \
        EXPECT_THAT(retry.out, ::testing::Not(HasSubstr("Not installed"))) << retry.out;                      \
        /* An album is tidied at its first save of a run. */                                                  \
        EXPECT_THAT(leftovers(home()), ::testing::IsEmpty()) << retry.out;                                    \
    } while (false)

// kill -9 at each rename, exchange and link of an install of the two-pack
// add-on, fresh and over its older version.
TEST_F(Faults, AKillAtEveryMoveOfAnAddOnLeavesItWholeAfterTheNextStartAndARetrySucceeds) {
    const TwoPacks packs = two_packs();
    long points = 0;
    for (const bool upgrade : {false, true}) {
        const char* before = upgrade ? "old" : "none";
        for (long at = 1;; ++at) {
            fs::remove_all(home());
            fs::create_directories(home());
            if (upgrade) fs::copy(packs.older_minecraft, home() / "minecraft", fs::copy_options::recursive);
            const Run r = run_shimmed(install_script(2), {"EMBERLEAF_FAULT_AT=" + std::to_string(at),
                                                          "EMBERLEAF_FAULT_KILL=1",
                                                          "EMBERLEAF_FAULT_CALLS=rename,renameat2,link"});
            SCOPED_TRACE(std::string(upgrade ? "upgrade" : "install") + ", kill at move " + std::to_string(at) +
                         ": " + r.fault);
            if (r.status != 128 + SIGKILL) {  // past the last move
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_EQ(add_on_state(packs), "new") << r.out;
                break;
            }
            ++points;
            EXPECT_WHOLE_AFTER_THE_NEXT_START_AND_A_RETRY(packs, before);
            if (::testing::Test::HasFailure()) break;
        }
    }
    RecordProperty("kill_points", static_cast<int>(points));
    std::printf("kills at each move: %ld kill points\n", points);
    EXPECT_GT(points, 8);
}

// The calls a run makes below `folder`, in order, and of them the first of
// each kind: a call on a path (or a file) not met before, where the files of
// one staging folder (or older version moved aside) count as one path and
// the process's own random names
// as one name. A persistent fault from one call of a kind behaves as from
// any other, so these are the points worth failing from.
std::vector<long> first_of_each_kind(const std::string& trace) {
    static const std::regex staged(R"(/\.emberleaf-(import|replaced)-[0-9]+-[0-9a-f]+[^/]*(/.*)?$)");
    static const std::regex own(R"(\.emberleaf-(replaced-)?[0-9]+-[0-9a-f]+)");
    std::set<std::string> seen;
    std::vector<long> points;
    std::istringstream lines(trace);
    std::string line;
    for (long n = 1; std::getline(lines, line); ++n) {
        const std::string kind = std::regex_replace(std::regex_replace(line, staged, "/<staged>"), own, "<own>");
        if (seen.insert(kind).second) points.push_back(n);
    }
    return points;
}

// A disk that turns bad at one call of an upgrade of the add-on and fails
// every call after it (below the Minecraft folder): the older version is
// never lost, "Successfully imported" only for the whole new one, and once
// the disk is good again the next start makes the add-on whole. (A fresh
// install has no older copy to lose; its single faults and kills are above.)
TEST_F(Faults, APersistentFaultFromAnyCallNeverLosesTheAddOnAndARetrySucceeds) {
    const TwoPacks packs = two_packs();
    const auto prepare = [&] {
        fs::remove_all(home());
        fs::create_directories(home());
        fs::copy(packs.older_minecraft, home() / "minecraft", fs::copy_options::recursive);
    };
    const std::string minecraft = "EMBERLEAF_FAULT_DIR=" + (home() / "minecraft").string();
    long points = 0;
    // Every call failing from one on; and only the moves failing from one
    // on, while the rest (removing a folder) still works, as when a disk
    // refuses renames alone.
    for (const std::string calls : {"", "rename,renameat2,link"}) {
        prepare();
        fs::remove(dir / "trace.txt");
        run_shimmed(install_script(2), {"EMBERLEAF_FAULT_AT=0", minecraft, "EMBERLEAF_FAULT_CALLS=" + calls,
                                        "EMBERLEAF_FAULT_TRACE=" + (dir / "trace.txt").string()});
        std::vector<long> starts = first_of_each_kind(read_all(dir / "trace.txt"));
        ASSERT_GT(starts.size(), calls.empty() ? 10U : 2U);
        starts.push_back(static_cast<long>(1e9));  // past the last: the whole upgrade
        for (const long at : starts) {
            prepare();
            const Run r = run_shimmed(install_script(2), {"EMBERLEAF_FAULT_AT=" + std::to_string(at) + "+", minecraft,
                                                          "EMBERLEAF_FAULT_CALLS=" + calls});
            SCOPED_TRACE("every call" + (calls.empty() ? "" : " of " + calls) + " from " + std::to_string(at) +
                         " failing: " + r.fault);
            EXPECT_EQ(r.status, 0) << r.out;
            const bool said_done = r.out.find("Successfully imported") != std::string::npos;
            if (said_done) {
                EXPECT_EQ(add_on_state(packs), "new") << r.out;
            }
            EXPECT_THAT(r.out, ::testing::Not(HasSubstr(".emberleaf-import-"))) << "a staging path in a message";
            if (r.fault.empty()) break;  // past the last call
            ++points;
            if (!said_done) {
                EXPECT_THAT(r.out, ::testing::AnyOf(HasSubstr("Import failed: "), support::HasLogLine('E'))) << r.out;
            }
            EXPECT_WHOLE_AFTER_THE_NEXT_START_AND_A_RETRY(packs, "old");
            if (::testing::Test::HasFailure()) break;
        }
    }
    RecordProperty("fault_points", static_cast<int>(points));
    std::printf("persistent faults: %ld fault points\n", points);
    EXPECT_GT(points, 20);
}

}  // namespace
