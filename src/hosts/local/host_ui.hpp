#pragma once
// What the platform on this machine asks of the host that shows it: the
// console prints and prompts, the desktop draws panels and dialogs. Every
// call is made on the UI thread.

#include <string>

#include "platform/gallery.hpp"

namespace hosts::local {

class HostUi {
public:
    virtual ~HostUi() = default;

    // Asked when a picture is saved without a preset answer, until the user
    // grants it once; a refusal is asked again at the next save. May block
    // until the user answers.
    virtual platform::GalleryPermission ask_gallery_permission() = 0;

    // A plain-text share: the desktop shows a panel with the text and copies
    // it to the clipboard; the console prints it.
    virtual void show_share_sheet(const std::string& text, const std::string& title) = 0;

    // A short message for the user, such as the importer's "Import started".
    virtual void show_notice(const std::string& text) = 0;

    // An address the system was asked to open (already handed to the
    // browser unless starting programs is switched off).
    virtual void url_opened(const std::string& url) = 0;
};

}  // namespace hosts::local
