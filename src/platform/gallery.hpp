#pragma once
// The gallery-saving plugin: adds image bytes to an album of the device's
// photo gallery.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

enum class GalleryPermission { Granted, Denied };

class Gallery {
public:
    virtual ~Gallery() = default;
    // Asks for permission first and saves nothing unless it is granted.
    // Raises platform::Error for empty bytes, an empty album or file name, or
    // names that would leave the album. `done`, when given, is called with the
    // outcome and the saved picture's path.
    virtual GalleryPermission save_image(std::span<const std::uint8_t> bytes, std::string_view album,
                                         std::string_view file_name,
                                         std::function<void(bool saved, const std::string& path)> done = {}) = 0;
};

}  // namespace platform
