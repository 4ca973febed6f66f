#pragma once
// The languages the app speaks, each with the device language that picks it
// and its texts as a user reads them, and device languages it does not speak:
// the one table that every test of a text in five languages compares with.

#include <array>
#include <vector>

#include "catalogue/Language.hpp"

namespace test_support {

struct SpokenLanguage {
    const char* code;  // the device's system language
    Language language;
    const char* saved_to_gallery;  // the gallery toast
    const char* install;           // the install button
};

inline constexpr std::array<SpokenLanguage, 5> kSpokenLanguages{{
    {"en", Language::English, "Saved to Gallery", "Install"},
    {"ru", Language::Russian, "Загружено в галерею", "Установить"},
    {"es", Language::Spanish, "Guardado en la galería", "Instalar"},
    {"pt", Language::Portuguese, "Salvo na Galeria", "Instale"},
    {"ar", Language::Arabic, "تم الحفظ في المعرض", "تثبيت"},
}};

// Device languages the app has no texts for (empty: the platform cannot name
// one): each falls back to English.
inline constexpr std::array<const char*, 5> kUnspokenLanguages{"de", "zh", "uk", "fr", ""};

// One text as a device in each language should show it, spoken or not:
// by_device_language(&SpokenLanguage::install).
struct DeviceText {
    const char* language;
    const char* text;
};
inline std::vector<DeviceText> by_device_language(const char* SpokenLanguage::*text) {
    std::vector<DeviceText> cases;
    for (const auto& spoken : kSpokenLanguages) cases.push_back({spoken.code, spoken.*text});
    for (const char* code : kUnspokenLanguages) cases.push_back({code, kSpokenLanguages[0].*text});
    return cases;
}

}  // namespace test_support
