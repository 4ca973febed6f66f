#pragma once
// The add-on installer: copies the selected package from the packed assets
// into the private data folder and hands the copy to Android to open.

#include <string>
#include <string_view>

#include "platform/callback_list.hpp"
#include "platform/component.hpp"
#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

namespace Tallowick::Ads {

class down : public platform::Component {
public:
    // Where a failed install says what failed and what to do, and a repeated
    // one that Minecraft had the add-on already, in the user's language; set
    // in the scene, may be left unset.
    platform::TextLabel* notice = nullptr;
    // Shown once an install has completed (the pages without adverts, which
    // have no installed page of their own to go to); may be left unset.
    platform::UiObject* done = nullptr;

    // Run once the copy is written and handed on: the only moment the flow may
    // tell the user that the add-on is installed.
    platform::CallbackList Installed;
    // Run when the copy is written but nothing on this device takes it
    // (Minecraft was not found): the page that follows says so, and where the
    // copy waits, never that Minecraft has the add-on.
    platform::CallbackList NotInMinecraft;
    // Run when the copy or the hand-off failed (the log names the file and
    // the reason). A package Minecraft has already counts as installed.
    platform::CallbackList InstallFailed;

    // Installs the add-on that MOD selects; any other value installs nothing.
    void OpenFile1();
    void OpenFile2();
    void OpenFile3();

private:
    platform::TimedSequence BeginDownloadingContent1();
    platform::TimedSequence BeginDownloadingContent2();
    platform::TimedSequence BeginDownloadingContent3();
    // Installs add-on `addon` of the catalogue table, if the table has it.
    void open(int addon);
    platform::TimedSequence BeginDownloadingContent(int addon);
    platform::TimedSequence install(std::string package);
    // Shows the notice for a while, by its text-table key.
    platform::TimedSequence say(std::string_view key);
};

}  // namespace Tallowick::Ads
