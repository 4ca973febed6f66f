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
