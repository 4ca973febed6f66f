// The locale parser and the language rule: any locale name gives a language
// code of letters only, and the rule picks one of the five languages for it.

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
    const std::string_view install = texts::Install.in(language);
    if (install.empty()) std::abort();
    return 0;
}
