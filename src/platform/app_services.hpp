#pragma once
// App services: system facts, the scene loader, per-frame input and a few
// helpers the app asks of its runtime.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.hpp"

namespace platform {

enum class PlatformKind { Android, DesktopEditor, Other };

class App {
public:
    virtual ~App() = default;

    // The device's language without region, as a lowercase ISO 639-1 code
    // ("ru", "pt", "de"); empty when the platform cannot name it.
    virtual std::string system_language() = 0;
    // The build's text tables, one per language, keyed by name: the text of
    // `key` in the table of `language` ("ru"), in English when the build has
    // no table for that language or the table lacks the key.
    virtual std::string text(std::string_view language, std::string_view key) = 0;
    // Whether the build has a text table for this language.
    virtual bool has_text_table(std::string_view language) = 0;
    // The languages the build has tables for, in the order they are listed.
    virtual std::vector<std::string> text_table_languages() = 0;
    // Shows the app in `language` from the next frame on, as a phone's
    // per-app language does, instead of the device's; the platform keeps the
    // choice, the app stores nothing.
    virtual void set_app_language(std::string_view language) = 0;
    // The app's package name, e.g. "com.vorkelmods.emberleaf".
    virtual std::string app_identifier() = 0;
    virtual PlatformKind platform_kind() = 0;
    virtual void open_url(std::string_view url) = 0;
    virtual void quit() = 0;

    // Replaces the current scene by the scene with this build index, at the
    // end of the current frame.
    virtual void load_scene(int build_index) = 0;
    // Input state of the current frame.
    virtual bool back_key_down() = 0;
    virtual bool primary_button_down() = 0;

    // "#RGB", "#RRGGBB", "#RGBA" or "#RRGGBBAA", case-insensitive; anything
    // else gives nothing.
    virtual std::optional<Color> parse_html_color(std::string_view text) = 0;
};

}  // namespace platform
