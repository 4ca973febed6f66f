// The built program under real faults: every file system call of an
// install, a skin save and an upgrade import is failed in turn (a preloaded
// shim), and the program is killed at random points of installs. After each
// run: nothing half-written under a final name, the older copy intact,
// success reported only for what is there, a reason for what is not, and
// after the next start nothing of the run left behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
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

#include <zip.h>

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

// A folder as a disk holds it after a power cut: as it stood before the run,
// with what the run's flushes made durable (the shim's power log) on top.
// Names count by what their folder's last flush listed, bytes by their
// file's last flush; what was never flushed is as it was, or, new, absent
// (a name) or empty (a file's bytes).
class DurableTree {
public:
    // How `folder` stands now, by inode.
    explicit DurableTree(const fs::path& folder) : root_(inode_of(folder)) { take(folder); }

    // Makes `folder` what the disk holds after a cut that left `log`.
    void rebuild(const fs::path& folder, const fs::path& log) const {
        std::map<std::uint64_t, std::vector<Entry>> folders;
        std::map<std::uint64_t, std::string> files;
        std::istringstream lines(read_all(log));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            char kind = 0;
            std::uint64_t inode = 0;
            fields >> kind >> inode;
            if (kind == 'F') {
                std::string blob;
                fields >> std::ws;
                std::getline(fields, blob);
                files[inode] = read_all(blob);
            } else if (kind == 'D') {
                std::size_t count = 0;
                fields >> count;
                std::vector<Entry>& entries = folders[inode];
                entries.clear();
                for (std::size_t i = 0; i < count && std::getline(lines, line); ++i) {
                    Entry e;
                    e.type = line.at(0);
                    const auto space = line.find(' ', 2);
                    e.inode = std::stoull(line.substr(2, space - 2));
                    e.name = line.substr(space + 1);
                    entries.push_back(e);
                }
            } else {
                ADD_FAILURE() << "a line the power log cannot hold: " << line;
            }
        }
        fs::remove_all(folder);
        build(folder, root_, folders, files, 0);
    }

private:
    struct Entry {
        char type = 'o';  // d, f, l or o(ther), as the shim writes them
        std::uint64_t inode = 0;
        std::string name;
    };

    static std::uint64_t inode_of(const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
        return st.st_ino;
    }

    void take(const fs::path& folder) {
        std::vector<Entry>& entries = folders_[inode_of(folder)];
        for (const auto& e : fs::directory_iterator(folder)) {
            Entry entry{e.is_symlink() ? 'l' : e.is_directory() ? 'd' : e.is_regular_file() ? 'f' : 'o',
                        inode_of(e.path()), e.path().filename().string()};
            entries.push_back(entry);
            if (entry.type == 'd') take(e.path());
            if (entry.type == 'f') files_[entry.inode] = read_all(e.path());
        }
    }

    void build(const fs::path& at, std::uint64_t inode, const std::map<std::uint64_t, std::vector<Entry>>& folders,
               const std::map<std::uint64_t, std::string>& files, int depth) const {
        fs::create_directories(at);
        const auto flushed = folders.find(inode);
        const auto before = folders_.find(inode);
        const std::vector<Entry> none;
        const auto& entries = flushed != folders.end() ? flushed->second
                              : before != folders_.end() ? before->second
                                                         : none;
        for (const auto& e : entries) {
            if (e.type == 'd' && depth < 64) build(at / e.name, e.inode, folders, files, depth + 1);
            if (e.type != 'f') continue;
            const auto bytes = files.find(e.inode);
            const auto was = files_.find(e.inode);
            std::ofstream(at / e.name, std::ios::binary)
                << (bytes != files.end() ? bytes->second : was != files_.end() ? was->second : std::string());
        }
    }

    std::uint64_t root_;
    std::map<std::uint64_t, std::vector<Entry>> folders_;
    std::map<std::uint64_t, std::string> files_;
};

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
        std::vector<std::string> args = {std::string(EMBERLEAF_BINARY_DIR) + "/src/emberleaf", "--console", "--script",
                                         script_path, "--no-programs", "--lang", "en", "--data", data().string(),
                                         "--gallery", (home() / "gallery").string(), "--minecraft",
                                         (home() / "minecraft").string(), "--gallery-permission", "granted"};
        // Info lines go out as they are logged, so a run killed midway has
        // said all it told by then.
        if (verbose) args.push_back("--verbose");
        if (!assets.empty()) args.insert(args.end(), {"--assets", assets.string()});
        return args;
    }
    bool verbose = false;
    fs::path assets;  // empty: the build's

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

    // The machine loses power at each flush of `script` in turn below
    // home(), before that flush is made, and once more after a whole run:
    // home() becomes what the disk then holds, and the program starts on it
    // again. `check` looks at what the cut run had said and at home() after
    // that start. Returns the number of cuts.
    long cut_power_at_each_flush(const std::string& script, const std::function<void()>& prepare,
                                 const std::function<void(const Run& cut, const Run& next)>& check) {
        verbose = true;
        const fs::path power = dir / "power";
        long cuts = 0;
        for (long at = 1;; ++at) {
            prepare();
            const DurableTree start(home());
            fs::remove_all(power);
            fs::create_directories(power);
            const Run r = run_shimmed(script, {"EMBERLEAF_POWER_LOG=" + (power / "log").string(),
                                               "EMBERLEAF_POWER_CUT=" + std::to_string(at)});
            const bool whole_run = r.status != 128 + SIGKILL;
            SCOPED_TRACE(whole_run ? "power lost after the whole run" : "power lost at flush " + std::to_string(at));
            if (whole_run) {
                EXPECT_EQ(r.status, 0) << r.out;
            }
            start.rebuild(home(), power / "log");
            ++cuts;
            const Run next = run("wait 0\nlog\n", 0);
            EXPECT_EQ(next.status, 0) << next.out;
            EXPECT_THAT(leftovers(home() / "minecraft"), ::testing::IsEmpty()) << next.out;
            EXPECT_THAT(leftovers(home() / "data"), ::testing::IsEmpty()) << next.out;
            check(r, next);
            if (whole_run || ::testing::Test::HasFailure()) break;
        }
        verbose = false;
        return cuts;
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

// The shipped two-pack add-on made large: each pack gets `files` more files
// of `bytes` random bytes each, stored, so that unpacking it takes a while.
void make_large_add_on(const fs::path& from, const fs::path& to, int files, std::size_t bytes) {
    int error = 0;
    zip_t* in = zip_open(from.c_str(), ZIP_RDONLY, &error);
    zip_t* out = zip_open(to.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(in != nullptr && out != nullptr) << from << " " << to;
    std::deque<std::string> kept;  // zip_close reads them
    const auto add = [&](const std::string& name, std::string bytes_of, bool store) {
        kept.push_back(std::move(bytes_of));
        zip_source_t* source = zip_source_buffer(out, kept.back().data(), kept.back().size(), 0);
        const zip_int64_t index = zip_file_add(out, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(out);
        if (store) zip_set_file_compression(out, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    };
    std::set<std::string> packs;
    for (zip_int64_t i = 0; i < zip_get_num_entries(in, 0); ++i) {
        const std::string name = zip_get_name(in, static_cast<zip_uint64_t>(i), 0);
        packs.insert(name.substr(0, name.find('/')));
        if (name.ends_with("/")) continue;
        zip_stat_t st;
        zip_stat_index(in, static_cast<zip_uint64_t>(i), 0, &st);
        std::string bytes_of(st.size, '\0');
        zip_file_t* f = zip_fopen_index(in, static_cast<zip_uint64_t>(i), 0);
        ASSERT_TRUE(f != nullptr);
        ASSERT_EQ(zip_fread(f, bytes_of.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        add(name, std::move(bytes_of), false);
    }
    std::mt19937_64 random(24);
    for (const auto& pack : packs) {
        for (int i = 0; i < files; ++i) {
            std::string noise(bytes, '\0');
            for (auto& c : noise) c = static_cast<char>(random());
            add(pack + "/textures/noise/" + std::to_string(i) + ".png", std::move(noise), true);
        }
    }
    zip_discard(in);
    ASSERT_EQ(zip_close(out), 0) << zip_strerror(out);
}

// Programs installing the same add-on at once through one data folder, as
// several windows of the app would: the pack is imported once, every other
// import is a duplicate, and each program ends on the installed page with
// the packs whole. The shipped add-on, and the same made large enough that
// the imports overlap for a while (its copies in the data folder replaced
// by the other programs meanwhile).
TEST_F(Faults, ProgramsInstallingAtOnceImportThePackOnce) {
    constexpr int kPrograms = 4;
    const fs::path large = dir / "large-assets";
    fs::copy(kAssets, large, fs::copy_options::recursive);
    const fs::path package = large / "2EmberleafEmberforgeTools.mcaddon";
    fs::remove(package);
    make_large_add_on(kAssets + "/2EmberleafEmberforgeTools.mcaddon", package, 150, 32 << 10);
    struct AddOn {
        const char* name;
        fs::path assets;  // empty: the build's
    };
    for (const AddOn& add_on : {AddOn{"the shipped add-on", {}}, AddOn{"the large add-on", large}}) {
        const fs::path reference = dir / "reference";
        fs::remove_all(reference);
        assets = add_on.assets;
        const fs::path file = (assets.empty() ? fs::path(kAssets) : assets) / "2EmberleafEmberforgeTools.mcaddon";
        ASSERT_TRUE(hosts::local::PackImporter(reference).import(file).ok);
        const auto whole = contents(reference / "games" / "com.mojang");
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(add_on.name) + ", round " + std::to_string(round));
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
                for (const auto& e : fs::directory_iterator(packs(kind)))
                    folders.push_back(e.path().filename().string());
            EXPECT_THAT(folders, ::testing::UnorderedElementsAre("EmberforgeTools_BP", "EmberforgeTools_RP"));
            EXPECT_TRUE(contents(home() / "minecraft" / "games" / "com.mojang") == whole) << "the packs are not whole";
        }
    }
    assets.clear();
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

// Power cuts at every flush of an install of the two-pack add-on (which
// also saves the first skin), of its upgrade over the older version, and of
// a skin save. After each cut and the next start: each add-on whole, old (or
// none) or new with all its packs together; the new one wherever the run
// said it was imported; every picture whole, and one there wherever the run
// said it was saved; a retry of the install then installs it.
TEST_F(Faults, APowerCutAtAnyFlushLosesNothingThatWasSaidToBeDone) {
    const TwoPacks packs = two_packs();
    const std::string picture = read_all(kAssets + "/emberleaf_skin1.png");
    const std::string skin = read_all(kAssets + "/emberleaf_skin4.png");
    const std::string asset = read_all(kAssets + "/2EmberleafEmberforgeTools.mcaddon");
    // Every picture in the album whole; one of them `bytes` when the run
    // said it saved it.
    const auto pictures_hold = [&](const Run& cut, const std::string& bytes) {
        const auto album_now = contents(album());
        bool there = false;
        for (const auto& [name, have] : album_now) {
            EXPECT_TRUE(have == picture || have == skin) << name << " is not a whole picture";
            there = there || have == bytes;
        }
        if (cut.out.find("Gallery: saved ") != std::string::npos) {
            EXPECT_TRUE(there) << "said saved, gone after the cut:\n" << cut.out;
        }
    };
    std::map<std::string, long> cuts;
    for (const bool upgrade : {false, true}) {
        const std::string before = upgrade ? "old" : "none";
        cuts[upgrade ? "upgrade" : "install"] = cut_power_at_each_flush(
            install_script(2),
            [&] {
                fs::remove_all(home());
                fs::create_directories(home());
                if (upgrade) fs::copy(packs.older_minecraft, home() / "minecraft", fs::copy_options::recursive);
            },
            [&](const Run& cut, const Run& next) {
                const std::string state = add_on_state(packs);
                EXPECT_THAT(state, ::testing::AnyOf(std::string("new"), before)) << next.out;
                if (cut.out.find("Successfully imported") != std::string::npos) {
                    EXPECT_EQ(state, "new") << "said imported, not there after the cut:\n" << cut.out;
                }
                const std::string copy = read_all(data() / "2EmberleafEmberforgeTools.mcaddon");
                EXPECT_TRUE(copy.empty() || copy == asset) << "a partial copy";
                pictures_hold(cut, picture);
                const Run retry = run(install_script(2), 0);
                EXPECT_EQ(add_on_state(packs), "new") << retry.out;
                EXPECT_THAT(retry.out, ::testing::Not(HasSubstr("Not installed"))) << retry.out;
            });
    }
    cuts["skin save"] = cut_power_at_each_flush(
        kSkinScript, [&] { fs::remove_all(home()); fs::create_directories(home()); },
        [&](const Run& cut, const Run&) { pictures_hold(cut, skin); });
    long all = 0;
    for (const auto& [what, n] : cuts) {
        std::printf("power cuts, %s: %ld\n", what.c_str(), n);
        all += n;
    }
    RecordProperty("crash_points", static_cast<int>(all));
    EXPECT_GT(cuts["install"], 8);
    EXPECT_GT(cuts["upgrade"], 8);
    EXPECT_GT(cuts["skin save"], 2);
}

}  // namespace
