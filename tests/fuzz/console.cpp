// The console's command parser, driving the whole app on the build's own
// scenes: each input is a few command lines. No line may crash the app, hang
// it (every wait is bounded) or send a control byte to the terminal.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "hosts/console/app_host.hpp"
#include "hosts/console/console_session.hpp"
#include "hosts/local/host_ui.hpp"

namespace {

namespace fs = std::filesystem;

class QuietUi final : public hosts::local::HostUi {
public:
    platform::GalleryPermission ask_gallery_permission() override { return platform::GalleryPermission::Granted; }
    void show_share_sheet(const std::string&, const std::string&) override {}
    void show_notice(const std::string&) override {}
    void url_opened(const std::string&) override {}
};

struct App {
    fs::path dir;
    QuietUi ui;
    std::ostringstream out;
    std::unique_ptr<hosts::AppHost> host;
    std::unique_ptr<hosts::ConsoleSession> session;

    App() {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        dir = base / ("emberleaf-fuzz-console-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        start();
    }
    ~App() {
        session.reset();
        host.reset();
        fs::remove_all(dir);
    }
    // A fresh app, as a new start of the program would be (the folders stay).
    void start() {
        session.reset();
        host.reset();
        hosts::local::Options options;
        options.assets_dir = EMBERLEAF_ASSETS_DIR;
        options.data_dir = dir / "data";
        options.gallery_dir = dir / "gallery";
        options.minecraft_dir = dir / "minecraft";
        options.start_programs = false;
        options.log_to_stderr = false;
        options.language = "en";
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
