#include "hosts/desktop/png_file.hpp"

#include <png.h>

namespace hosts::desktop {

SurfacePtr read_png(const std::filesystem::path& file, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0) {
        error = image.message;
        return nullptr;
    }
    image.format = PNG_FORMAT_RGBA;
    SurfacePtr surface{SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(image.width), static_cast<int>(image.height), 32,
                                                      SDL_PIXELFORMAT_RGBA32)};
    if (!surface) {
        png_image_free(&image);
        error = SDL_GetError();
        return nullptr;
    }
    if (png_image_finish_read(&image, nullptr, surface->pixels, surface->pitch, nullptr) == 0) {
        error = image.message;
        png_image_free(&image);
        return nullptr;
    }
    return surface;
}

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
        error = std::string("cannot write pixels of format ") + SDL_GetPixelFormatName(pixels.format->format) + " as PNG";
        return false;
    }
    if (SDL_LockSurface(&pixels) != 0) {
        error = SDL_GetError();
        return false;
    }
    const int written = png_image_write_to_file(&image, file.c_str(), 0, pixels.pixels, pixels.pitch, nullptr);
    SDL_UnlockSurface(&pixels);
    if (written == 0) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace hosts::desktop
