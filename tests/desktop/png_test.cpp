// Pictures read with libpng by the host, against SDL_image reading the same
// file and SDL's own linear stretch of it: every kind of PNG comes out as
// the same RGBA, and a picture stretched while it is read row by row comes
// out exactly as stretched whole.

#include <gtest/gtest.h>
#include <png.h>

#include <SDL_image.h>

#include <csetjmp>
#include <csignal>
#include <sys/resource.h>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/support.hpp"
#include "hosts/desktop/png_file.hpp"

namespace {

namespace fs = std::filesystem;
using hosts::desktop::PngReader;
using hosts::desktop::SurfacePtr;

// Small PNGs of several kinds are written with libpng, read back through PngReader, and compared
// pixel for pixel with what SDL_image reads from the same file. The picture read whole is then
// stretched by SDL and serves as the expected result for a second reader that stretches while it
// reads. Packed pictures go through the same stretch comparison at more sizes, and broken or
// missing files must be refused with a reason. Each test gets SDL video on the dummy driver and a
// scratch folder from its fixture, which outlives the surfaces made in the test body.
struct NoDisplaySdl {
    NoDisplaySdl() {
        // SDL picks its video driver during SDL_Init, so the hint has to come first. Override
        // priority makes it win over an SDL_VIDEODRIVER set in the environment.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
        SDL_Init(SDL_INIT_VIDEO);
    }
    ~NoDisplaySdl() { SDL_Quit(); }
};

// Differing pixels of two RGBA32 surfaces of the same size (-1: sizes differ).
long long differing(SDL_Surface& a, SDL_Surface& b) {
    if (a.w != b.w || a.h != b.h) return -1;
    long long off = 0;
    for (int y = 0; y < a.h; ++y) {
        // The pitch counts bytes while the pointer steps in whole pixels, hence the division: with
        // a pitch of 148, row 2 starts at pixel 2 * 148 / 4 = 74. Each surface uses its own pitch,
        // as rows may be padded differently.
        const auto* ra = static_cast<const std::uint32_t*>(a.pixels) + y * a.pitch / 4;
        const auto* rb = static_cast<const std::uint32_t*>(b.pixels) + y * b.pitch / 4;
        for (int x = 0; x < a.w; ++x) off += ra[x] != rb[x] ? 1 : 0;
    }
    return off;
}

// Takes ownership of `s` and frees it once converted. A null from a failed load passes through as
// null, so the caller can still report the loader's error.
SurfacePtr rgba(SDL_Surface* s) {
    SurfacePtr owned{s};
    return SurfacePtr{owned ? SDL_ConvertSurfaceFormat(owned.get(), SDL_PIXELFORMAT_RGBA32, 0) : nullptr};
}

// SDL's linear stretch needs 32-bit surfaces of one format on both sides, so `whole` must be
// RGBA32 like the target. A refused stretch gives null.
SurfacePtr stretched_by_sdl(SDL_Surface& whole, int w, int h) {
    SurfacePtr out{SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)};
    if (SDL_SoftStretchLinear(&whole, nullptr, out.get(), nullptr) != 0) return nullptr;
    return out;
}

// The target surface carries the wanted size to the reader. A failed read is recorded here with
// the reader's own words; the null returned lets the caller stop its test.
SurfacePtr stretched_while_read(const fs::path& file, int w, int h) {
    PngReader reader(file);
    SurfacePtr out{SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)};
    if (!reader.read_stretched(*out)) {
        ADD_FAILURE() << file << ": " << reader.error();
        return nullptr;
    }
    return out;
}

// A 37 x 23 picture of the given kind, in colours that change every pixel.
struct Kind {
    const char* name;
    int color_type;
    int bit_depth;
    bool interlaced;
};

bool write_kind(const fs::path& file, const Kind& k) {
    constexpr int w = 37;
    constexpr int h = 23;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Eight bytes a pixel is room for four channels of 16 bits. Both vectors are built before the
    // setjmp, so that a jump back to it does not cross their construction.
    std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(w * 8));
    std::vector<png_bytep> pointers;
    // With no error handler given, libpng reports a failure by jumping back here with a nonzero
    // value. This has to be in place before the writing calls below.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, w, h, k.bit_depth, k.color_type, k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng wants the palette before its transparency, and both before png_write_info. Alpha
    // falls from 255 at entry 0 to 255 - 15 * 13 = 60 at entry 15, so the reader has to apply it
    // and not just the colours.
    if (k.color_type == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        png_byte alpha[16];
        for (int i = 0; i < 16; ++i) {
            palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 9), static_cast<png_byte>(i * 5)};
            alpha[i] = static_cast<png_byte>(255 - i * 13);
        }
        png_set_PLTE(png, info, palette, 16);
        png_set_tRNS(png, info, alpha, 16, nullptr);
    }
    png_write_info(png, info);
    const int channels = k.color_type == PNG_COLOR_TYPE_RGBA ? 4
                         : k.color_type == PNG_COLOR_TYPE_RGB ? 3
                         : k.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                      : 1;
    // Whole bytes per sample: depth 8 gives 1, 16 gives 2. A depth below 8 would give 0 and leave
    // the rows blank.
    const int bytes = k.bit_depth / 8;
    for (int y = 0; y < h; ++y) {
        // `x` counts bytes, not pixels, so neighbouring channels differ too. Palette indexes stay
        // within the 16 entries; other values wrap at 256, as at x = 0, y = 10, where 310 becomes
        // 54.
        for (int x = 0; x < w * channels * bytes; ++x)
            rows[y][x] = static_cast<std::uint8_t>(k.color_type == PNG_COLOR_TYPE_PALETTE ? (x + y) % 16 : x * 7 + y * 31);
        pointers.push_back(rows[y].data());
    }
    // Takes all rows at once because an interlaced picture is written in several passes over them.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so a failure there counts as a failed
    // write.
    return std::fclose(out) == 0;
}

class PngTest : public ::testing::Test {
protected:
    NoDisplaySdl sdl;
    desktop_test::Scratch scratch;
};

TEST_F(PngTest, EveryKindOfPngReadsAsSdlImageReadsIt) {
    const Kind kinds[] = {
        {"rgba", PNG_COLOR_TYPE_RGBA, 8, false},       {"rgb", PNG_COLOR_TYPE_RGB, 8, false},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, false},       {"grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, false}, {"interlaced", PNG_COLOR_TYPE_RGBA, 8, true},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const fs::path file = scratch / (std::string(k.name) + ".png");
        ASSERT_TRUE(write_kind(file, k));
        PngReader reader(file);
        const SurfacePtr ours = reader.read();
        ASSERT_TRUE(ours) << reader.error();
        const SurfacePtr theirs = rgba(IMG_Load(file.c_str()));
        ASSERT_TRUE(theirs) << IMG_GetError();
        EXPECT_EQ(differing(*ours, *theirs), 0);
        // And stretched while read, as SDL stretches what was read whole.
        for (const auto& [w, h] : {std::pair{20, 11}, std::pair{50, 30}}) {
            // From 37 x 23, the first size shrinks the picture and the second enlarges it, both in
            // width and height.
            const SurfacePtr row_by_row = stretched_while_read(file, w, h);
            ASSERT_TRUE(row_by_row);
            EXPECT_EQ(differing(*row_by_row, *stretched_by_sdl(*ours, w, h)), 0) << w << "x" << h;
        }
    }
}

// The packed pictures at the sizes they take in windows of several shapes,
// and at sizes that stress the ends: one row or column, nearly the same
// size, a little larger.
TEST_F(PngTest, APackedPictureStretchedWhileReadIsExactlySdlsStretch) {
    const fs::path assets = EMBERLEAF_ASSETS_DIR;
    const char* pictures[] = {"images/addons/1_preview.png", "images/ui/panel.png", "images/ui/card.png",
                              "images/skins/emberleaf_skin1_front.png"};
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 300}, {300, 1}, {2, 2}, {511, 320}, {253, 158},
                                         {481, 301}, {600, 700}, {97, 61}};
    for (const char* picture : pictures) {
        SCOPED_TRACE(picture);
        PngReader whole_reader(assets / picture);
        // Read once and kept as the source for every expected stretch below, while each size reads
        // the file again from its start.
        const SurfacePtr whole = whole_reader.read();
        ASSERT_TRUE(whole) << whole_reader.error();
        for (const auto& [w, h] : sizes) {
            const SurfacePtr row_by_row = stretched_while_read(assets / picture, w, h);
            ASSERT_TRUE(row_by_row);
            EXPECT_EQ(differing(*row_by_row, *stretched_by_sdl(*whole, w, h)), 0) << w << "x" << h;
        }
    }
}

TEST_F(PngTest, AFileThatIsNoPngIsRefusedWithTheReason) {
    const fs::path file = scratch / "not.png";
    {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a picture", f);
        std::fclose(f);
    }
    // One whose header is cut off part way.
    const fs::path cut = scratch / "cut.png";
    ASSERT_TRUE(write_kind(cut, {"rgb", PNG_COLOR_TYPE_RGB, 8, false}));
    // The signature takes 8 bytes, the first chunk's length and type 8 more, and the width 4. The
    // cut at 20 therefore leaves a valid signature but loses the height and the rest of the
    // header.
    fs::resize_file(cut, 20);
    const struct {
        fs::path file;
        const char* says;
    } cases[] = {{file, "Not a PNG file"}, {scratch / "missing.png", "No such file"}, {cut, "ends before its picture"}};
    for (const auto& c : cases) {
        PngReader reader(c.file);
        // The refusal and its reason are there as soon as the reader is constructed, before any
        // read is tried; reading anyway must yield no picture.
        EXPECT_FALSE(reader.ok());
        EXPECT_NE(reader.error().find(c.says), std::string::npos) << reader.error();
        EXPECT_FALSE(reader.read());
    }
}

// A written picture reads back as its pixels; a write the disk cuts short
// (here a file size limit, failing as a full disk does) names the file and
// the reason, and leaves the picture there before and no part of the new one.
TEST_F(PngTest, AWrittenPictureIsWholeOrNotThereAtAll) {
    constexpr int w = 300;
    constexpr int h = 200;
    SurfacePtr pixels{SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)};
    ASSERT_TRUE(pixels);
    // Noise: it compresses to far more than one buffer of the writer's.
    std::uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<std::uint8_t*>(pixels->pixels) + y * pixels->pitch;
        for (int x = 0; x < w * 4; ++x) row[x] = static_cast<std::uint8_t>((seed = seed * 1664525U + 1013904223U) >> 24);
    }
    const fs::path file = scratch / "shot.png";
    std::string why;
    ASSERT_TRUE(hosts::desktop::write_png(*pixels, file, why)) << why;
    const auto size = fs::file_size(file);
    EXPECT_GT(size, std::uintmax_t{200} << 10);
    PngReader reader(file);
    const SurfacePtr back = reader.read();
    ASSERT_TRUE(back) << reader.error();
    EXPECT_EQ(differing(*back, *pixels), 0);

    for (int y = 0; y < h; ++y) static_cast<std::uint8_t*>(pixels->pixels)[y * pixels->pitch] ^= 0xFF;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 100 << 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = hosts::desktop::write_png(*pixels, file, why);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_NE(why.find(file.string()), std::string::npos) << why;
    EXPECT_NE(why.find("File too large"), std::string::npos) << why;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(scratch.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"shot.png"});
    EXPECT_EQ(fs::file_size(file), size);
    PngReader again(file);
    const SurfacePtr kept = again.read();
    ASSERT_TRUE(kept) << again.error();
    for (int y = 0; y < h; ++y) static_cast<std::uint8_t*>(pixels->pixels)[y * pixels->pitch] ^= 0xFF;
    EXPECT_EQ(differing(*kept, *pixels), 0);
}

}  // namespace
