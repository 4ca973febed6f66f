#include "delivery/OpenFileExample.hpp"

#include "delivery/AndroidContentOpenerWrapper.hpp"
#include "platform/app_services.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

void OpenFileExample::on_frame() {
    if (!platform::app().primary_button_down()) return;
    run(BeginDownloadingContent());
    // Green at once, whatever the download's outcome.
    if (quad != nullptr) {
        if (auto* image = quad->find_image()) image->set_color({0.0F, 1.0F, 0.0F, 1.0F});
    }
}

platform::TimedSequence OpenFileExample::BeginDownloadingContent() {
    auto& files = platform::files();
    auto read = files.read(downloadURL);
    co_await read;
    if (read.failed()) {
        platform::log().info(read.error());
        co_return;
    }
    const std::string path = files.join(files.private_data_path(), "frogGIF.gif");
    files.write_received_bytes(path, read);
    AndroidContentOpenerWrapper::OpenContent(path);
}

namespace {
const platform::Registration<OpenFileExample> registration{"OpenFileExample", [](auto& t) {
    t.field("quad", &OpenFileExample::quad);
    t.field("downloadURL", &OpenFileExample::downloadURL);
}};
}  // namespace
