#pragma once
// Owning handles for SDL objects, and the libraries' init/quit as one object.

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace hosts::desktop {

struct SdlDeleter {
    void operator()(SDL_Window* p) const { SDL_DestroyWindow(p); }
    void operator()(SDL_Renderer* p) const { SDL_DestroyRenderer(p); }
    void operator()(SDL_Texture* p) const { SDL_DestroyTexture(p); }
    void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
    void operator()(TTF_Font* p) const { TTF_CloseFont(p); }
};

using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter>;
using SurfacePtr = std::unique_ptr<SDL_Surface, SdlDeleter>;
using FontPtr = std::unique_ptr<TTF_Font, SdlDeleter>;

class SdlError : public std::runtime_error {
public:
    // `what` followed by SDL's own explanation.
    explicit SdlError(const std::string& what) : std::runtime_error(what + ": " + SDL_GetError()) {}
};

// SDL with the given subsystems and SDL_ttf, for as long as the object
// lives. Only one may exist at a time.
class SdlLibraries {
public:
    explicit SdlLibraries(Uint32 subsystems) {
        if (SDL_Init(subsystems) != 0) throw SdlError("cannot start SDL");
        if (TTF_Init() != 0) {
            SDL_Quit();
            throw SdlError("cannot start SDL_ttf");
        }
    }
    ~SdlLibraries() {
        TTF_Quit();
        SDL_Quit();
    }
    SdlLibraries(const SdlLibraries&) = delete;
    SdlLibraries& operator=(const SdlLibraries&) = delete;
};

}  // namespace hosts::desktop
