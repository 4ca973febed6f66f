#include "delivery/OpenFileExample.hpp"

#include "delivery/AndroidContentOpenerWrapper.hpp"
#include "delivery/PrivateDataCopy.hpp"
#include "platform/app_services.hpp"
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
    PrivateDataCopy download(downloadURL, "frogGIF.gif");
    if (!co_await download) co_return;
    AndroidContentOpenerWrapper::OpenContent(download.write());
}

namespace {
const platform::Registration<OpenFileExample> registration{"OpenFileExample", [](auto& t) {
    t.field("quad", &OpenFileExample::quad);
    t.field("downloadURL", &OpenFileExample::downloadURL);
}};
}  // namespace
