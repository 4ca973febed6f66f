#include "catalogue/Language.hpp"

#include <string>

#include "platform/app_services.hpp"
#include "platform/services.hpp"

namespace {
// Regional variants (pt_BR, es_MX) reach us already reduced to the language.
bool system_language_is(std::string_view code) { return platform::app().system_language() == code; }
}  // namespace

Language ChooseLanguage() {
    // Asked afresh at every test, so a language change takes effect at once.
    if (system_language_is("ru")) return Language::Russian;
    if (system_language_is("es")) return Language::Spanish;
    if (system_language_is("pt")) return Language::Portuguese;
    if (system_language_is("ar")) return Language::Arabic;
    return Language::English;
}

std::string_view LanguageTexts::in(Language language) const {
    switch (language) {
        case Language::Russian: return Russian;
        case Language::Spanish: return Spanish;
        case Language::Portuguese: return Portuguese;
        case Language::Arabic: return Arabic;
        case Language::English: break;
    }
    return English;
}

namespace texts {

const LanguageTexts SavedToGallery{
    .English = "Saved to Gallery",
    .Russian = "Загружено в галерею",
    .Spanish = "Guardado en la galería",
    .Portuguese = "Salvo na Galeria",
    .Arabic = "تم الحفظ في المعرض",
};

const LanguageTexts Install{
    .English = "Install",
    .Russian = "Установить",
    .Spanish = "Instalar",
    .Portuguese = "Instale",
    .Arabic = "تثبيت",
};

}  // namespace texts
