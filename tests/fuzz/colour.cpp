// The colour parser of scene files and the catalogue ("#RRGGBB", "#RGBA", ...):
// any text gives a colour with every channel in 0…1, or nothing.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hosts/headless/headless_host.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static hosts::HeadlessHost host;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto c = host.engine().parse_html_color(text)) {
        for (float channel : {c->r, c->g, c->b, c->a})
            if (!(channel >= 0.0F && channel <= 1.0F)) std::abort();
    }
    return 0;
}
