// One walk through the whole shipped build that counts, after every change of
// scene or screen, what the runtime keeps alive: every sequence's frame,
// delayed call, timer, node and connection must belong to the scene on
// screen, and nothing may be left once the app has gone.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "assets.hpp"
#include "catalogue/vorkelmodsstudioemberleaf.hpp"
#include "hosts/headless/headless_host.hpp"
#include "platform/callback_list.hpp"

namespace {

using namespace content_test;
using C = vorkelmodsstudioemberleaf;

struct Row {
    std::string after;
    std::string scene;
    runtime::LiveCounts counts;
    std::size_t frames;
    std::size_t connections;
};

class LiveObjects {
public:
    explicit LiveObjects(hosts::HeadlessHost& host) : host_(host), connections_before_(platform::Connection::live()) {}

    // What the runtime holds must all be the current scene's.
    void check(const std::string& after) {
        SCOPED_TRACE("after " + after);
        const runtime::LiveCounts counts = host_.engine().live_counts();
        std::size_t nodes = 0;
        host_.engine().scene()->for_each_node([&](runtime::Node&) { ++nodes; });
        EXPECT_EQ(counts.nodes, nodes) << "nodes of a scene that went are still alive";
        EXPECT_EQ(platform::TimedSequence::live_frames(), counts.sequences)
            << "a sequence's frame lives outside the components of the scene";
        EXPECT_LE(counts.timers, counts.sequences + counts.delayed_calls) << "a timer outlived what it served";
        const std::size_t connections = platform::Connection::live() - connections_before_;
        EXPECT_LE(connections, counts.sequences) << "a connection outlived the sequence that listened";
        rows.push_back({after, std::filesystem::path(host_.engine().scene()->file()).filename().string(), counts,
                        platform::TimedSequence::live_frames(), connections});
    }

    std::vector<Row> rows;

private:
    hosts::HeadlessHost& host_;
    std::size_t connections_before_;
};

TEST(LiveObjects, AFullWalkLeavesNothingOfAScreenOrSceneThatWent) {
    const std::size_t connections_before = platform::Connection::live();
    std::vector<Row> rows;
    {
        hosts::HeadlessHost host;
        for (const auto name : {C::FileName1, C::FileName2, C::FileName3, C::Skin1, C::Skin2, C::Skin3, C::Skin4,
                                C::Skin5, C::Skin6})
            host.files.put_packed(std::string(name), read_bytes(assets() / std::string(name)));
        LiveObjects live(host);
        const auto tap = [&](const std::string& path) {
            ASSERT_TRUE(host.visible(path)) << path << " is not on screen";
            host.press(path);
            live.check(path);
        };
        const auto wait = [&](double seconds) {
            host.advance(seconds);
            live.check("waiting " + std::to_string(seconds).substr(0, 4) + " s");
        };

        host.start_build((assets() / "scenes/build.json").string());
        live.check("start");
        wait(5.1);  // to the second splash
        wait(5.0);  // to the main menu
        wait(12.0);
        ASSERT_TRUE(host.visible("Canvas/s2"));

        // An add-on paid with a rewarded advert, installed, then rated.
        tap("Canvas/s2/Addon2/Open");
        tap("Canvas/s4/Download");
        tap("Canvas/s18/Watch");
        host.ads.play_rewarded();
        host.frame();
        live.check("the advert closed");
        wait(5.0);
        tap("Canvas/s9/Install");
        host.frame();
        ASSERT_TRUE(host.visible("Canvas/s10"));
        wait(0.5);
        tap("Canvas/RatePanel/Card/Star5");
        tap("Canvas/RatePanel/Card/Market");

        // A skin saved after an advert; another left with its save pending.
        host.engine().load_scene_file(host.engine().scene_path(2));
        live.check("main menu again");
        wait(12.0);
        tap("Canvas/s2/Skins");
        tap("Canvas/s8/Skin4");
        tap("Canvas/s14/Save");
        host.ads.play_rewarded();
        host.frame();
        wait(1.0);
        tap("Canvas/s14/Back");
        tap("Canvas/s8/Skin2");
        tap("Canvas/s12/Back");

        // An add-on without an advert, through the install and ready scenes.
        tap("Canvas/s8/Back");
        tap("Canvas/s2/Addon3/Open");
        tap("Canvas/s4/Download");
        tap("Canvas/s18/NoVideo");
        tap("Canvas/Install");
        wait(5.0);  // rated already: no prompt this time
        tap("Canvas/Install");
        tap("Canvas/Install");
        host.frame();
        tap("Canvas/Back");

        host.engine().shutdown();
        EXPECT_EQ(host.engine().live_counts(), (runtime::LiveCounts{}));
        EXPECT_EQ(platform::TimedSequence::live_frames(), 0U);
        rows = live.rows;
    }
    EXPECT_EQ(platform::Connection::live(), connections_before);

    // The counts for whoever reads the log.
    std::printf("%-32s %-14s %9s %6s %6s %5s %11s\n", "after", "scene", "sequences", "calls", "timers", "nodes",
                "connections");
    for (const Row& r : rows)
        std::printf("%-32s %-14s %9zu %6zu %6zu %5zu %11zu\n", r.after.c_str(), r.scene.c_str(), r.counts.sequences,
                    r.counts.delayed_calls, r.counts.timers, r.counts.nodes, r.connections);
}

}  // namespace
