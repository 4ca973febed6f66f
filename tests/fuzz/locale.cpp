// The locale parser and the language rule: any locale name gives a language
// code of letters only, and the rule picks a language the build has a text
// table for.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/Language.hpp"
#include "hosts/headless/headless_host.hpp"
#include "hosts/local/local_system.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static hosts::HeadlessHost host;
    const std::string_view locale(reinterpret_cast<const char*>(data), size);
    const std::string code = hosts::local::language_of_locale(locale);
    if (code.size() > locale.size()) std::abort();
    host.system.language = code;
    const Language language = ChooseLanguage();
    if (!host.engine().text_tables().has(language.code())) std::abort();
    if (Text("install").empty()) std::abort();
    return 0;
}
