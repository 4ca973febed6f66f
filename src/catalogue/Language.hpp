#pragma once
// The language rule: the device's system language when the build has a text
// table for it (Russian, Spanish, Portuguese, Arabic), English otherwise.
// Asked afresh at every use; nothing is stored.
//
// Every text the app shows comes from the build's text tables (packed
// `texts/<code>.json`, one per language, keyed by name): a label set with
// `set_text_key` shows its key in the language of the moment and follows a
// change of the system language on the next frame.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/component.hpp"

class Language {
public:
    static const Language English, Russian, Spanish, Portuguese, Arabic;

    // A language by its ISO 639 code ("ru"), as the text tables name it;
    // longer codes than a language code can be are cut.
    constexpr explicit Language(std::string_view code) {
        for (std::size_t i = 0; i < code.size() && i + 1 < sizeof code_; ++i) code_[i] = code[i];
    }
    constexpr std::string_view code() const { return code_; }
    friend constexpr bool operator==(const Language& a, const Language& b) { return a.code() == b.code(); }

private:
    char code_[8] = {};
};

inline constexpr Language Language::English{"en"};
inline constexpr Language Language::Russian{"ru"};
inline constexpr Language Language::Spanish{"es"};
inline constexpr Language Language::Portuguese{"pt"};
inline constexpr Language Language::Arabic{"ar"};

Language ChooseLanguage();

// The text of `key` in the language ChooseLanguage gives now.
std::string Text(std::string_view key);

// The language choice of the about screen: each press shows the app in the
// next language the build has a table for, in the tables' order, round to
// the first. Its labels name the language by the key "language_name", which
// each table holds in its own language, so they follow on their own.
class SetLanguage : public platform::Component {
public:
    void Next();
};
