#pragma once
// The desktop host: the app in a portrait SDL2 window, and screenshots of it.
//
//   emberleaf [options] [--size WxH] [--time-scale F] [--frame-log FILE] [SCENE]
//       a resizable window (450 x 800 unless --size says otherwise) over the
//       1080 x 1920 canvas, letterboxed. Escape and the mouse's back button
//       are the back key; closing the window quits. --time-scale runs the
//       app's clock F times as fast as the wall clock; --frame-log writes a
//       line for each picture shown (tests and benchmarks read it).
//   emberleaf --screenshot FILE.png [--script FILE] [--size WxH] [options] [SCENE]
//       runs the console script on virtual time, then draws one frame with
//       the software renderer (no display needed) and saves it. A line of
//       the script that fails ends it as in the console, and no picture is
//       written.
//
// The options are the local platform's (--data, --lang, --assets, ...); the
// command line has been read and checked (hosts::parse_command_line).

#include <functional>
#include <optional>
#include <string>

#include "hosts/shared/command_line.hpp"

namespace hosts {
class AppHost;
}

namespace hosts {

// Both return the process's exit status and print what went wrong, naming
// the file, on stderr. run_desktop returns nothing, and says why in a few
// words, when no window can be shown here: before anything of the app has
// started, so that the console host can start instead.
std::optional<int> run_desktop(const CommandLine& line, std::string& why_not);
// What runs on the app before the picture is taken (the console's script,
// which the program's main hands over, so that the window needs nothing of
// the console); it raises at the first line that fails. Empty: nothing.
using ScreenshotScript = std::function<void(AppHost&)>;
int run_screenshot(const CommandLine& line, const ScreenshotScript& script);

}  // namespace hosts
