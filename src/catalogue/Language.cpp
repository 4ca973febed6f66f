#include "catalogue/Language.hpp"

#include "platform/app_services.hpp"
#include "platform/services.hpp"

Language ChooseLanguage() {
    // Regional variants (pt_BR, es_MX) reach us already reduced to the
    // language; a language the build has no table for reads in English.
    const std::string system = platform::app().system_language();
    if (!system.empty() && platform::app().has_text_table(system)) return Language{system};
    return Language::English;
}

std::string Text(std::string_view key) { return platform::app().text(ChooseLanguage().code(), key); }

std::string_view LanguageTexts::in(const Language& language) const {
    if (language == Language::Russian) return Russian;
    if (language == Language::Spanish) return Spanish;
    if (language == Language::Portuguese) return Portuguese;
    if (language == Language::Arabic) return Arabic;
    return English;
}
