#include "delivery/PrivateDataCopy.hpp"

#include "platform/log.hpp"
#include "platform/services.hpp"

PrivateDataCopy::PrivateDataCopy(std::string_view source, std::string_view name)
    : name_(name), read_(platform::files().read(source)) {}

PrivateDataCopy PrivateDataCopy::of_packed(std::string_view name) {
    auto& files = platform::files();
    return PrivateDataCopy(files.join(files.packed_assets_path(), name), name);
}

bool PrivateDataCopy::await_resume() {
    if (!read_.failed()) return true;
    platform::log().info(read_.error());
    return false;
}

std::string PrivateDataCopy::write() {
    auto& files = platform::files();
    std::string path = files.join(files.private_data_path(), name_);
    files.write_received_bytes(path, read_);
    return path;
}
