// The desktop module's entry: what the program finds in it once loaded.

#include "hosts/desktop/desktop_host.hpp"
#include "hosts/desktop/desktop_module.hpp"

extern "C" __attribute__((visibility("default"))) const hosts::DesktopHost* emberleaf_desktop_host() {
    static const hosts::DesktopHost host{&hosts::run_desktop, &hosts::run_screenshot};
    return &host;
}
