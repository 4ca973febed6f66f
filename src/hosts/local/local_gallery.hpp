#pragma once
// The gallery on this machine: pictures go to <root>/<album>/<file name>, the
// root being the user's Pictures folder unless the host names another. An
// existing picture is never overwritten; the new one takes the next free name
// ("skin (1).png").

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "hosts/local/atomic_file.hpp"
#include "hosts/local/gallery_index.hpp"
#include "hosts/local/host_ui.hpp"
#include "platform/gallery.hpp"
#include "platform/log.hpp"

namespace hosts::local {

class LocalGallery final : public platform::Gallery {
public:
    // `preset` answers the permission question without asking the host;
    // `index_file` (in the app's data folder) is where what runs learn of
    // the albums' pictures is kept (empty: nowhere).
    LocalGallery(std::filesystem::path root, std::optional<platform::GalleryPermission> preset, HostUi& ui,
                 platform::Log& log, FileOps ops = FileOps::system(), std::filesystem::path index_file = {});

    platform::GalleryPermission save_image(std::span<const std::uint8_t> bytes, std::string_view album,
                                           std::string_view file_name,
                                           std::function<void(bool saved, const std::string& path)> done = {}) override;

    const std::filesystem::path& root() const { return root_; }
    FileOps& ops() { return ops_; }

private:
    platform::GalleryPermission permission();

    std::filesystem::path root_;
    std::optional<platform::GalleryPermission> answer_;
    HostUi& ui_;
    platform::Log& log_;
    FileOps ops_;
    GalleryIndex index_;
    // Per album and file name, the number the next save tries first.
    std::map<std::filesystem::path, int> next_free_;
    // Per album, how its folder stood when this run last knew it whole,
    // and for which names (see GalleryIndex).
    std::map<std::filesystem::path, GalleryIndex::Whole> whole_;
    // The albums whose unfinished writes of earlier runs this run has tidied.
    std::set<std::filesystem::path> swept_;
};

}  // namespace hosts::local
