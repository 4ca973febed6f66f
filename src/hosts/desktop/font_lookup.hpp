#pragma once
// The fonts the texts are drawn with are the system's, found the way every
// desktop program finds them: by asking fontconfig for a family and a
// language, never by a path of one distribution.

#include <filesystem>
#include <future>
#include <string>

namespace hosts::desktop {

struct FontFiles {
    std::filesystem::path regular;  // Latin and Cyrillic
    std::filesystem::path bold;     // Latin and Cyrillic, bold
    std::filesystem::path arabic;   // Arabic (drawn bold by emboldening)
};

// Raises std::runtime_error naming the script that has no font, and what to
// install, when fontconfig knows no font that covers it.
FontFiles find_fonts();

// The same lookup on a thread of its own, for a caller with other work to do
// meanwhile: a window looks its fonts up while it opens, so that its first
// picture does not wait for fontconfig to read its configuration. get()
// waits for the answer and raises the lookup's error.
std::shared_future<FontFiles> find_fonts_meanwhile();

}  // namespace hosts::desktop
