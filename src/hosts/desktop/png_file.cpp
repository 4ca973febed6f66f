#include "hosts/desktop/png_file.hpp"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hosts/local/atomic_file.hpp"

namespace hosts::desktop {

// libpng reports errors by jumping out of the call that met them: every
// function here that calls it sets the jump target first and holds nothing
// with a destructor between.
struct PngReader::Png {
    std::FILE* file = nullptr;
    png_structp read = nullptr;
    png_infop info = nullptr;
    std::string error;

    ~Png() {
        if (read != nullptr) png_destroy_read_struct(&read, info != nullptr ? &info : nullptr, nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

namespace {

void on_error(png_structp read, png_const_charp message) {
    auto* png = static_cast<PngReader::Png*>(png_get_error_ptr(read));
    // No allocation may throw past libpng: the message is kept if it can be.
    // A file cut short shows as libpng's bare "Read Error".
    try {
        if (png->file != nullptr && std::feof(png->file) != 0)
            png->error = "the file ends before its picture does";
        else
            png->error = message != nullptr ? message : "unreadable PNG";
    } catch (...) {
    }
    png_longjmp(read, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The header, and the transforms that give 8-bit RGBA rows; false on error.
bool read_header(PngReader::Png& png, int& width, int& height, bool& interlaced) {
    if (setjmp(png_jmpbuf(png.read)) != 0) return false;
    png_init_io(png.read, png.file);
    png_read_info(png.read, png.info);
    png_set_expand(png.read);  // palette, low bit depths and a transparent colour
    png_set_scale_16(png.read);
    png_set_gray_to_rgb(png.read);
    png_set_add_alpha(png.read, 0xFF, PNG_FILLER_AFTER);
    interlaced = png_set_interlace_handling(png.read) > 1;
    png_read_update_info(png.read, png.info);
    width = static_cast<int>(png_get_image_width(png.read, png.info));
    height = static_cast<int>(png_get_image_height(png.read, png.info));
    return png_get_rowbytes(png.read, png.info) == static_cast<png_size_t>(width) * 4;
}

bool read_image(PngReader::Png& png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png.read)) != 0) return false;
    png_read_image(png.read, rows);
    return true;
}

bool read_row(PngReader::Png& png, png_bytep row) {
    if (setjmp(png_jmpbuf(png.read)) != 0) return false;
    png_read_row(png.read, row, nullptr);
    return true;
}

bool all_opaque(const std::uint8_t* rgba, int pixels) {
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time: every byte but the alphas set, then all ones?
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    const __m128i ones = _mm_set1_epi32(-1);
    for (; i + 4 <= pixels; i += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + static_cast<std::ptrdiff_t>(i) * 4));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(four, colours), ones)) != 0xFFFF) return false;
    }
#endif
    for (; i < pixels; ++i)
        if (rgba[i * 4 + 3] != 0xFF) return false;
    return true;
}

// Where output pixels fall in the source, in 16.16 fixed point, as SDL's
// linear stretch places them: centres matched, the ends held to the edge
// pixels (the padding before and after).
struct Steps {
    std::int64_t start = 0;
    int step = 0;
    int before = 0;
    int after = 0;
};

Steps steps(int from, int to) {
    Steps s;
    s.step = static_cast<int>((static_cast<std::uint32_t>(from) << 16) / static_cast<std::uint32_t>(to));
    s.start = static_cast<std::int64_t>((static_cast<std::int64_t>(s.step) * 0x8000 + 0x8000) >> 16) - 0x8000;
    std::int64_t at = s.start;
    for (int i = 0; i < to; ++i) {
        if (at < 0)
            ++s.before;
        else if (static_cast<int>(static_cast<std::uint32_t>(at) >> 16) > from - 2)
            ++s.after;
        at += s.step;
    }
    return s;
}

constexpr int kFraction = 7;  // bits of a weight
constexpr int kOne = 1 << kFraction;

int fraction(std::int64_t at) { return static_cast<int>((static_cast<std::uint32_t>(at) >> (16 - kFraction)) & (kOne - 1)); }

// Where each output pixel of a row falls across the source row: the two
// source pixels it lies between and the right one's weight (out of 128).
// The same for every row of a stretch, so worked out once.
struct Pair {
    int left = 0;
    int right = 0;
    int weight = 0;
};

std::vector<Pair> pairs_across(int source_width, int out_width, const Steps& across) {
    std::vector<Pair> pairs(static_cast<std::size_t>(out_width));
    std::int64_t at = across.start + static_cast<std::int64_t>(across.before) * across.step;
    const int last_pair = std::max(0, source_width - 2);
    for (int x = 0; x < out_width; ++x) {
        int index = 0;
        int weight = 0;
        if (x < across.before) {
            index = 0;
            weight = 0;
        } else if (x >= out_width - across.after) {
            index = last_pair;
            weight = kOne;
        } else {
            index = static_cast<int>(static_cast<std::uint32_t>(at) >> 16);
            weight = fraction(at);
            at += across.step;
        }
        pairs[static_cast<std::size_t>(x)] = {index, std::min(index + 1, source_width - 1), weight};
    }
    return pairs;
}

// One output row from two source rows, `lower` weighing `weight`/128: each
// channel weighted down and across and rounded once, at the end.
void blend_row(const std::uint8_t* upper, const std::uint8_t* lower, int weight, const std::vector<Pair>& across,
               std::uint8_t* out) {
    const int upper_weight = kOne - weight;
    std::size_t x = 0;
#if defined(__SSE2__)
    // The same sums in 16-bit lanes (a weighted channel is at most
    // 255 x 128) and 32-bit ones across: exactly the arithmetic below.
    const auto pixel = [](const std::uint8_t* row, int at) {
        std::int32_t p = 0;
        std::memcpy(&p, row + static_cast<std::ptrdiff_t>(at) * 4, 4);
        return _mm_cvtsi32_si128(p);
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i down_upper = _mm_set1_epi16(static_cast<short>(upper_weight));
    const __m128i down_lower = _mm_set1_epi16(static_cast<short>(weight));
    for (; x < across.size(); ++x) {
        const Pair& p = across[x];
        // Left and right pixel of each row, their channels as 16 bits.
        const __m128i u = _mm_unpacklo_epi8(_mm_unpacklo_epi32(pixel(upper, p.left), pixel(upper, p.right)), zero);
        const __m128i l = _mm_unpacklo_epi8(_mm_unpacklo_epi32(pixel(lower, p.left), pixel(lower, p.right)), zero);
        // Down: left pixel's channels in lanes 0-3, right one's in 4-7.
        const __m128i down = _mm_add_epi16(_mm_mullo_epi16(u, down_upper), _mm_mullo_epi16(l, down_lower));
        // Across: each channel's (left, right) pair times (1 - w, w).
        const __m128i paired = _mm_unpacklo_epi16(down, _mm_srli_si128(down, 8));
        const __m128i weights = _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(p.weight) << 16) |
                                                                static_cast<unsigned>(kOne - p.weight)));
        __m128i sum = _mm_srli_epi32(_mm_madd_epi16(paired, weights), 2 * kFraction);
        sum = _mm_packs_epi32(sum, sum);
        sum = _mm_packus_epi16(sum, sum);
        const std::int32_t made = _mm_cvtsi128_si32(sum);
        std::memcpy(out + x * 4, &made, 4);
    }
#endif
    for (; x < across.size(); ++x) {
        const Pair& p = across[x];
        const int left_weight = kOne - p.weight;
        for (int c = 0; c < 4; ++c) {
            const int a = upper[p.left * 4 + c] * upper_weight + lower[p.left * 4 + c] * weight;
            const int b = upper[p.right * 4 + c] * upper_weight + lower[p.right * 4 + c] * weight;
            out[x * 4 + c] = static_cast<std::uint8_t>((a * left_weight + b * p.weight) >> (2 * kFraction));
        }
    }
}

// Stretches down and across to `width` x `height`: for each output row, the
// two source rows it lies between come from `source_rows(upper, lower, &u,
// &l)`, which is false when they cannot be had, and the row made is handed
// to `take(y, row)`, which is false to stop.
template <class SourceRows>
bool stretch_rows(int source_width, int source_height, int width, int height, SourceRows&& source_rows,
                  const PngReader::RowSink& take) {
    const Steps down = steps(source_height, height);
    const std::vector<Pair> across = pairs_across(source_width, width, steps(source_width, width));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * 4);
    std::int64_t at = down.start;
    for (int y = 0; y < height; ++y) {
        const bool inside = y >= down.before && y <= height - 1 - down.after;
        const int index = inside ? static_cast<int>(static_cast<std::uint32_t>(at) >> 16)
                                 : (y < down.before ? 0 : source_height - 1);
        const int weight = inside ? fraction(at) : 0;
        at += down.step;
        const std::uint8_t* upper = nullptr;
        const std::uint8_t* lower = nullptr;
        if (!source_rows(index, inside ? index + 1 : index, &upper, &lower)) return false;
        blend_row(upper, lower, weight, across, out.data());
        if (!take(y, out.data())) return false;
    }
    return true;
}

}  // namespace

PngReader::PngReader(const std::filesystem::path& file) : png_(std::make_unique<Png>()) {
    png_->file = std::fopen(file.c_str(), "rb");
    if (png_->file == nullptr) {
        error_ = std::strerror(errno);
        return;
    }
    png_->read = png_create_read_struct(PNG_LIBPNG_VER_STRING, png_.get(), on_error, on_warning);
    if (png_->read != nullptr) png_->info = png_create_info_struct(png_->read);
    if (png_->info == nullptr) {
        error_ = "out of memory";
        return;
    }
    if (!read_header(*png_, width_, height_, interlaced_)) {
        error_ = png_->error.empty() ? "not a picture of 8-bit channels" : png_->error;
        return;
    }
    if (width_ <= 0 || height_ <= 0) error_ = "empty picture";
}

PngReader::~PngReader() = default;

SurfacePtr PngReader::read() {
    if (!ok()) return nullptr;
    SurfacePtr surface{SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_RGBA32)};
    if (!surface) {
        error_ = SDL_GetError();
        return nullptr;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) rows[static_cast<std::size_t>(y)] = static_cast<png_bytep>(surface->pixels) + y * surface->pitch;
    if (!read_image(*png_, rows.data())) {
        error_ = png_->error;
        return nullptr;
    }
    opaque_ = true;
    for (int y = 0; y < height_ && opaque_; ++y) opaque_ = all_opaque(rows[static_cast<std::size_t>(y)], width_);
    return surface;
}

bool PngReader::read_stretched(SDL_Surface& into) {
    if (into.format->format != SDL_PIXELFORMAT_RGBA32 || into.w <= 0 || into.h <= 0) {
        error_ = "cannot stretch into that surface";
        return false;
    }
    return hand_over(into.w, into.h, true, [&into](int y, const std::uint8_t* row) {
        std::memcpy(static_cast<std::uint8_t*>(into.pixels) + y * into.pitch, row, static_cast<std::size_t>(into.w) * 4);
        return true;
    });
}

bool PngReader::read_rows(int width, int height, const RowSink& take) {
    if (width <= 0 || height <= 0) {
        error_ = "cannot read a picture into no pixels";
        return false;
    }
    return hand_over(width, height, width != width_ || height != height_, take);
}

bool PngReader::hand_over(int width, int height, bool stretch, const RowSink& take) {
    if (!ok()) return false;
    if (interlaced_) {
        // Its rows come in several passes: read whole, then handed over alike.
        const SurfacePtr whole = read();
        if (!whole) return false;
        const auto whole_row = [&whole](int y) { return static_cast<const std::uint8_t*>(whole->pixels) + y * whole->pitch; };
        if (!stretch) {
            for (int y = 0; y < height_; ++y)
                if (!take(y, whole_row(y))) return false;
            return true;
        }
        return stretch_rows(
            width_, height_, width, height,
            [&](int upper, int lower, const std::uint8_t** u, const std::uint8_t** l) {
                *u = whole_row(upper);
                *l = whole_row(lower);
                return true;
            },
            take);
    }

    // Two source rows at a time: `rows[k % 2]` holds source row k.
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * 4;
    std::vector<std::uint8_t> rows(row_bytes * 2);
    int have = -1;  // the last source row read
    opaque_ = true;
    const auto row = [&](int k) { return rows.data() + static_cast<std::size_t>(k % 2) * row_bytes; };
    const auto read_up_to = [&](int k) {
        while (have < k) {
            ++have;
            if (!read_row(*png_, row(have))) {
                error_ = png_->error;
                return false;
            }
            opaque_ = opaque_ && all_opaque(row(have), width_);
        }
        return true;
    };
    if (!stretch) {
        for (int y = 0; y < height_; ++y)
            if (!read_up_to(y) || !take(y, row(y))) return false;
        return true;
    }
    const bool stretched = stretch_rows(
        width_, height_, width, height,
        [&](int upper, int lower, const std::uint8_t** u, const std::uint8_t** l) {
            if (!read_up_to(lower)) return false;
            if (have - upper > 1) {
                // Only when a row before the two kept ones is asked for again,
                // which a stretch going down never does.
                error_ = "rows out of order";
                return false;
            }
            *u = row(upper);
            *l = row(lower);
            return true;
        },
        take);
    if (!stretched) return false;
    // The rows below the last one used still decide whether it is opaque.
    return read_up_to(height_ - 1);
}

SurfacePtr read_png(const std::filesystem::path& file, std::string& error) {
    PngReader reader(file);
    SurfacePtr surface = reader.read();
    if (!surface) error = reader.error();
    return surface;
}

namespace {

// A stdio stream whose writes go to a sink: libpng's simplified writer wants
// a FILE. A sink that throws makes the write fail inside libpng, and its
// exception is raised again by finish(), never thrown through libpng's C.
class SinkFile {
public:
    explicit SinkFile(const local::ByteSink& sink) : sink_(sink) {
        file_ = ::fopencookie(this, "w", {nullptr, &SinkFile::write, nullptr, nullptr});
        if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, kBuffer);
    }
    ~SinkFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    SinkFile(const SinkFile&) = delete;
    SinkFile& operator=(const SinkFile&) = delete;

    std::FILE* file() const { return file_; }
    // Writes what is buffered; false when some write failed. Raises the
    // sink's own exception when it threw.
    bool finish() {
        const bool flushed = file_ != nullptr && std::fclose(file_) == 0;
        file_ = nullptr;
        if (failure_) std::rethrow_exception(failure_);
        return flushed;
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{64} << 10;

    static ssize_t write(void* self, const char* data, std::size_t size) {
        auto* me = static_cast<SinkFile*>(self);
        if (me->failure_) return 0;
        try {
            me->sink_({reinterpret_cast<const std::uint8_t*>(data), size});
            return static_cast<ssize_t>(size);
        } catch (...) {
            me->failure_ = std::current_exception();
            errno = EIO;
            return 0;
        }
    }

    const local::ByteSink& sink_;
    std::FILE* file_ = nullptr;
    std::exception_ptr failure_;
};

}  // namespace

bool write_png(SDL_Surface& pixels, const std::filesystem::path& file, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.w);
    image.height = static_cast<png_uint_32>(pixels.h);
    if (pixels.format->format == SDL_PIXELFORMAT_RGB24) {
        image.format = PNG_FORMAT_RGB;
    } else if (pixels.format->format == SDL_PIXELFORMAT_RGBA32) {
        image.format = PNG_FORMAT_RGBA;
    } else {
        error = "Cannot write " + file.string() + ": pixels of format " + SDL_GetPixelFormatName(pixels.format->format) +
                " are not written as PNG";
        return false;
    }
    if (SDL_LockSurface(&pixels) != 0) {
        error = "Cannot write " + file.string() + ": " + SDL_GetError();
        return false;
    }
    // Encoded once, straight into the temporary file as libpng makes it:
    // the written file takes its name only when whole, and a failure, of
    // libpng or of the write, leaves no part of it.
    bool made = false;
    try {
        local::stream_file_atomically(file, [&](const local::ByteSink& sink) {
            SinkFile out(sink);
            made = out.file() != nullptr &&
                   png_image_write_to_stdio(&image, out.file(), 0, pixels.pixels, pixels.pitch, nullptr) != 0;
            made = out.finish() && made;
            if (!made) throw std::runtime_error("Cannot write " + file.string() + ": " + image.message);
        });
    } catch (const std::exception& e) {
        error = e.what();
    }
    SDL_UnlockSurface(&pixels);
    png_image_free(&image);
    if (!made) {
        if (error.empty()) error = "Cannot write " + file.string();
        return false;
    }
    return true;
}

}  // namespace hosts::desktop
