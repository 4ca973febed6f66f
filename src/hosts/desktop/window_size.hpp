#pragma once
// How big the window opens: the size asked for with --size; else the size
// the user last left it at (kept in the app's settings file); else the
// phone-shaped default made larger on a high-density display. Whatever it
// is, it is made to fit the display's usable area (without panels and
// docks), keeping its shape, so that no part of it opens off screen.

#include <optional>

#include "hosts/shared/command_line.hpp"
#include "hosts/local/settings.hpp"

namespace hosts::desktop {

inline constexpr local::SettingKey<std::int64_t> kWindowWidth{"window_width"};
inline constexpr local::SettingKey<std::int64_t> kWindowHeight{"window_height"};

// `usable`: the display's usable area; `scale`: device pixels per pixel of
// a usual display (1 for 96 dpi, 2 for 192 dpi).
Size fit_window(Size wanted, Size usable);
Size window_size(std::optional<Size> given, std::optional<Size> remembered, Size usable, int scale);

// The size the settings keep, if both halves are there and sane.
std::optional<Size> remembered_size(const local::Settings& settings);
void remember_size(local::Settings& settings, Size size);

}  // namespace hosts::desktop
