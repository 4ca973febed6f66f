// The six skins as shipped: 64x64 RGBA, base layer opaque, overlay either
// opaque or clear. The pixel rules are checked by our painter's checker, which
// the build also applies before it writes a skin; the checker itself is
// tested here on pictures that break the rules.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "assets.hpp"
#include "support/catalogue.hpp"
#include "support/process.hpp"
#include "support/test_folder.hpp"

namespace {

using namespace content_test;

const std::filesystem::path painter = std::filesystem::path(EMBERLEAF_BINARY_DIR) / "tools/painter/painter";

struct Painted {
    int status;
    std::string output;
};

// The painter on `arguments` (quoted as for a shell): its status and what it
// printed. One that hangs fails the test, named.
Painted run(const std::string& arguments) {
    const support::TestFolder scratch("painter");
    const auto output = scratch / "output.txt";
    // `exec`: the process waited for is the painter itself, not a shell.
    support::Child painting({"/bin/sh", "-c", "exec '" + painter.string() + "' " + arguments},
                            support::environment(), output);
    Painted r{-1, {}};
    r.status = painting.finish(std::chrono::seconds(30));
    r.output = support::read_all(output);
    return r;
}

// Every skin of the catalogue table.
const std::vector<std::string> skins = [] {
    std::vector<std::string> out;
    for (const auto& skin : test_support::catalogue().skins) out.push_back(skin.file);
    return out;
}();

TEST(Skins, AreSixtyFourSquareRgbaPngs) {
    for (const auto& name : skins) {
        SCOPED_TRACE(std::string(name));
        const auto h = png_header(read_bytes(assets() / std::string(name)));
        ASSERT_TRUE(h.valid) << "missing or not a PNG";
        EXPECT_EQ(h.width, 64U);
        EXPECT_EQ(h.height, 64U);
        EXPECT_EQ(h.bit_depth, 8);
        EXPECT_EQ(h.color_type, 6) << "RGBA";
    }
}

TEST(Skins, KeepTheLayerRules) {
    ASSERT_TRUE(std::filesystem::exists(painter)) << painter;
    std::string files;
    for (const auto& name : skins) files += " '" + (assets() / std::string(name)).string() + "'";
    const Painted r = run("check-skin" + files);
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Skins, AreSixDifferentCharacters) {
    std::set<std::vector<std::uint8_t>> distinct;
    for (const auto& name : skins) distinct.insert(read_bytes(assets() / std::string(name)));
    EXPECT_EQ(distinct.size(), 6U);
}

// Pictures that break one rule each, made from pixel rows: the checker must
// name the broken rule.
TEST(Skins, CheckerRejectsBrokenSkins) {
    struct Case {
        const char* what;
        std::string palette;
        char base;     // every pixel of the picture
        char overlay;  // then the hat's front face (x 40..47, y 8..15)
        int size;
        const char* expected;
    };
    const Case cases[] = {
        {"a hole in the base layer", R"({"a": "#806040"})", '.', '.', 64, "is not opaque"},
        {"a translucent overlay", R"({"a": "#806040", "t": "#ff000080"})", 'a', 't', 64, "has alpha 128"},
        {"the wrong size", R"({"a": "#806040"})", 'a', 'a', 32, "64x64"},
    };
    const support::TestFolder dir("content");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string rows;
        for (int y = 0; y < c.size; ++y) {
            std::string row(static_cast<std::size_t>(c.size), c.base);
            for (int x = 40; x < 48 && x < c.size; ++x)
                if (y >= 8 && y < 16) row[static_cast<std::size_t>(x)] = c.overlay;
            rows += (y ? ",\"" : "\"") + row + "\"";
        }
        const auto source = dir / "broken.pixels.json";
        const auto png = dir / "broken.png";
        std::ofstream(source) << R"({"palette": )" << c.palette << R"(, "rows": [)" << rows << "]}";
        const Painted made = run("pixels '" + source.string() + "' '" + png.string() + "'");
        ASSERT_EQ(made.status, 0) << made.output;
        const Painted checked = run("check-skin '" + png.string() + "'");
        EXPECT_NE(checked.status, 0);
        EXPECT_NE(checked.output.find(c.expected), std::string::npos) << checked.output;
    }
}

TEST(Skins, EachHasAFrontAndABackView) {
    // 16x32 skin pixels, each drawn as a 16x16 block.
    for (const auto& skin : test_support::catalogue().skins) {
        const std::string stem = skin.file.substr(0, skin.file.size() - 4);
        EXPECT_EQ(skin.pictures, (std::vector<std::string>{"images/skins/" + stem + "_front.png",
                                                           "images/skins/" + stem + "_back.png"}));
        for (const auto& picture : skin.pictures) {
            const auto path = assets() / picture;
            const auto h = png_header(read_bytes(path));
            ASSERT_TRUE(h.valid) << path;
            EXPECT_EQ(h.width, 256U) << path;
            EXPECT_EQ(h.height, 512U) << path;
        }
    }
}

}  // namespace
