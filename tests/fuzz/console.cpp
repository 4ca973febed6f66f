// The console's command parser, driving the whole app on the build's own
// scenes: each input is a few command lines. No line may crash the app, hang
// it (every wait is bounded) or send a control byte to the terminal.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "hosts/shared/app_host.hpp"
#include "hosts/console/console_session.hpp"
#include "hosts/local/host_ui.hpp"
#include "support/scratch.hpp"

namespace {

namespace fs = std::filesystem;

struct App {
    support::ScratchFolder dir{"fuzz-console", support::memory_backed_folder()};
    support::QuietUi ui{platform::GalleryPermission::Granted};
    std::ostringstream out;
    std::unique_ptr<hosts::AppHost> host;
    std::unique_ptr<hosts::ConsoleSession> session;

    App() { start(); }
    ~App() {
        session.reset();
        host.reset();
    }
    // A fresh app, as a new start of the program would be (the folders stay).
    void start() {
        session.reset();
        host.reset();
        auto options = support::scratch_options(dir.path());
        options.gallery_permission = platform::GalleryPermission::Granted;
        host = std::make_unique<hosts::AppHost>(options, ui, "");
        session = std::make_unique<hosts::ConsoleSession>(*host, out);
        host->settle();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static App app;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::istringstream lines(input);
    std::string line;
    bool ended = false;
    for (int n = 0; n < 32 && std::getline(lines, line); ++n) {
        app.out.str("");
        if (!app.session->execute(line) || app.host->quit_requested()) {
            ended = true;
            break;
        }
        const std::string printed = app.out.str();
        if (printed.find('\x1b') != std::string::npos) std::abort();
    }
    if (ended) app.start();
    return 0;
}
