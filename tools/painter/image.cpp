#include "image.hpp"

#include <png.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <fstream>

namespace painter {

Image::Image(int width, int height, Rgba fill)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {
    if (width <= 0 || height <= 0) throw Error("a picture must be at least 1x1 pixels");
}

void Image::blend(int x, int y, Rgba c, float coverage) {
    if (!contains(x, y) || coverage <= 0.0F) return;
    Rgba& d = at(x, y);
    const float sa = static_cast<float>(c.a) / 255.0F * std::min(coverage, 1.0F);
    const float da = static_cast<float>(d.a) / 255.0F;
    const float oa = sa + da * (1.0F - sa);
    if (oa <= 0.0F) {
        d = {};
        return;
    }
    auto channel = [&](std::uint8_t s, std::uint8_t dst) {
        const float v = (static_cast<float>(s) * sa + static_cast<float>(dst) * da * (1.0F - sa)) / oa;
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0F, 255.0F)));
    };
    d = {channel(c.r, d.r), channel(c.g, d.g), channel(c.b, d.b),
         static_cast<std::uint8_t>(std::lround(std::clamp(oa * 255.0F, 0.0F, 255.0F)))};
}

namespace {

// For each pixel of an axis shrunk from `from` to `to`: the source pixels it
// covers and how much of each (the weights of one pixel add up to 1).
struct Span {
    int first = 0;
    std::vector<float> weights;
};
std::vector<Span> spans(int from, int to) {
    const double scale = static_cast<double>(from) / to;
    std::vector<Span> result(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double start = i * scale;
        const double end = (i + 1) * scale;
        Span& span = result[static_cast<std::size_t>(i)];
        span.first = static_cast<int>(std::floor(start));
        for (int s = span.first; s < from && s < end; ++s) {
            const double covered = std::min<double>(end, s + 1) - std::max<double>(start, s);
            span.weights.push_back(static_cast<float>(covered / scale));
        }
    }
    return result;
}

}  // namespace

Image shrink(const Image& image, int width, int height) {
    if (width < 1 || height < 1 || width > image.width() || height > image.height())
        throw Error("a picture of " + std::to_string(image.width()) + "x" + std::to_string(image.height()) +
                    " cannot shrink to " + std::to_string(width) + "x" + std::to_string(height));
    const auto columns = spans(image.width(), width);
    const auto rows = spans(image.height(), height);
    Image out(width, height);
    for (int y = 0; y < height; ++y) {
        const Span& row = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const Span& column = columns[static_cast<std::size_t>(x)];
            std::array<float, 4> sum{};  // premultiplied r, g, b and alpha
            for (std::size_t j = 0; j < row.weights.size(); ++j) {
                for (std::size_t i = 0; i < column.weights.size(); ++i) {
                    const Rgba& p = image.at(column.first + static_cast<int>(i), row.first + static_cast<int>(j));
                    const float w = row.weights[j] * column.weights[i];
                    const float a = static_cast<float>(p.a) / 255.0F;
                    sum[0] += w * a * static_cast<float>(p.r);
                    sum[1] += w * a * static_cast<float>(p.g);
                    sum[2] += w * a * static_cast<float>(p.b);
                    sum[3] += w * a;
                }
            }
            auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0F, 255.0F))); };
            const float a = sum[3];
            out.at(x, y) = a <= 0.0F ? Rgba{}
                                     : Rgba{byte(sum[0] / a), byte(sum[1] / a), byte(sum[2] / a), byte(a * 255.0F)};
        }
    }
    return out;
}

Rgba parse_color(const std::string& text) {
    auto hex = [&](std::size_t i) {
        auto digit = [&](char ch) -> int {
            if (ch >= '0' && ch <= '9') return ch - '0';
            if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
            if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
            throw Error("\"" + text + "\" is not a colour: use #RRGGBB or #RRGGBBAA");
        };
        return static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1]));
    };
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        throw Error("\"" + text + "\" is not a colour: use #RRGGBB or #RRGGBBAA");
    return {hex(1), hex(3), hex(5), text.size() == 9 ? hex(7) : std::uint8_t{255}};
}

// libpng's simplified interface reports errors by return value, so no long
// jump or exception ever crosses its C frames.
void write_png(const Image& image, const std::filesystem::path& path) {
    const std::string where = path.string();
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    const std::string temporary = where + ".part";
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 4);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const Rgba& c = image.at(x, y);
            bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
        }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, temporary.c_str(), 0, bytes.data(), 0, nullptr)) {
        const std::string message = png.message;
        png_image_free(&png);
        std::filesystem::remove(temporary);
        throw Error(where + ": cannot be written (" + message + ")");
    }
    std::filesystem::rename(temporary, path);
}

Image read_png(const std::filesystem::path& path) {
    const std::string where = path.string();
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, where.c_str())) {
        const std::string message = png.message;
        png_image_free(&png);
        throw Error(where + ": not a readable PNG (" + message + ")");
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
        const std::string message = png.message;
        png_image_free(&png);
        throw Error(where + ": not a readable PNG (" + message + ")");
    }
    Image image(static_cast<int>(png.width), static_cast<int>(png.height));
    std::size_t i = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x, i += 4) image.at(x, y) = {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    return image;
}

PngInfo read_png_info(const std::filesystem::path& path) {
    // The header chunk is stored uncompressed right after the signature.
    const std::string where = path.string();
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 26> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size()))
        throw Error(where + ": too short to be a PNG");
    static constexpr std::array<unsigned char, 16> start{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                         0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    if (!std::equal(start.begin(), start.end(), head.begin())) throw Error(where + ": not a PNG");
    auto be32 = [&](std::size_t at) {
        return static_cast<int>((static_cast<std::uint32_t>(head[at]) << 24) | (static_cast<std::uint32_t>(head[at + 1]) << 16) |
                                (static_cast<std::uint32_t>(head[at + 2]) << 8) | static_cast<std::uint32_t>(head[at + 3]));
    };
    return {be32(16), be32(20), head[24], head[25]};
}

}  // namespace painter
