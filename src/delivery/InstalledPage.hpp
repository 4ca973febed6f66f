#pragma once
// The installed page says where the add-on went, and only what is true:
// into Minecraft (the page's own texts), handed to another program (named,
// with no claim that Minecraft has it), or nowhere yet because Minecraft was
// not found on this device (where the copy waits, and a button to show where
// Minecraft is). It hears how every hand-off ended, on whatever screen, so the
// page is right whenever it comes up; a later hand-off of the waiting copy
// (after the user showed the folder) turns it into the installed page.

#include <string>
#include <vector>

#include "platform/callback_list.hpp"
#include "platform/component.hpp"
#include "platform/errors.hpp"
#include "platform/ui.hpp"

class InstalledPage : public platform::Component {
public:
    // Set in the scene; any may be left unset.
    platform::TextLabel* title = nullptr;          // its key follows the state
    std::vector<platform::UiObject*> inMinecraft;  // the texts of an add-on in Minecraft
    platform::UiObject* handedOn = nullptr;        // shown when another program took the file
    platform::TextLabel* program = nullptr;        // that program's name
    platform::UiObject* missing = nullptr;         // shown when Minecraft was not found
    platform::TextLabel* file = nullptr;           // where the copy waits

    void on_create() override;
    void on_destroy() override;

    // "Choose Minecraft's folder": the platform asks the user where it is.
    void ChooseFolder();

private:
    enum class State { InMinecraft, HandedOn, Missing };
    void onFinished(const std::string& path, bool ok, const std::string& text, platform::FailureKind kind);
    void show(State state);

    platform::Connection listening_;
};
