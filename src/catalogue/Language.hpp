#pragma once
// The language rule: Russian, Spanish, Portuguese or Arabic when the device's
// system language is that language, English otherwise. Asked afresh at every
// use; nothing is stored.

#include <array>
#include <string_view>

enum class Language { English, Russian, Spanish, Portuguese, Arabic };

Language ChooseLanguage();

// The app's five-language literal texts, in one place.
struct LanguageTexts {
    std::string_view English, Russian, Spanish, Portuguese, Arabic;
    std::string_view in(Language language) const;
};

namespace texts {
extern const LanguageTexts SavedToGallery;  // the gallery toast
extern const LanguageTexts Install;         // the install button label
}  // namespace texts
