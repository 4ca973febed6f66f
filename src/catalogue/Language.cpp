#include "catalogue/Language.hpp"

#include <algorithm>

#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

Language ChooseLanguage() {
    // Regional variants (pt_BR, es_MX) reach us already reduced to the
    // language; a language the build has no table for reads in English.
    const std::string system = platform::app().system_language();
    if (!system.empty() && platform::app().has_text_table(system)) return Language{system};
    return Language::English;
}

std::string Text(std::string_view key) { return platform::app().text(ChooseLanguage().code(), key); }

void SetLanguage::Next() {
    const auto languages = platform::app().text_table_languages();
    if (languages.empty()) return;
    const auto current = std::find(languages.begin(), languages.end(), ChooseLanguage().code());
    const auto next = current == languages.end() || std::next(current) == languages.end() ? languages.begin()
                                                                                         : std::next(current);
    platform::app().set_app_language(*next);
}

namespace {
const platform::Registration<SetLanguage> set_language{"SetLanguage",
                                                       [](auto& t) { t.operation("Next", &SetLanguage::Next); }};
}  // namespace
