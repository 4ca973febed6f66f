#pragma once
// The skin saver: the six pending flags, the save buttons, the save routines
// that hand a packed skin PNG to the gallery, and its own toast.

#include <functional>

#include "catalogue/PendingSkins.hpp"
#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/timed_sequence.hpp"
#include "platform/ui.hpp"

namespace Tallowick::Ads {

class AdsController;
class Controller;

// How a save routine ended. Saved: the picture is in the album. Denied: the
// gallery permission was refused, nothing was written. NoSpace, CannotWrite:
// the gallery could not write it for want of room, or because the album's
// folder cannot be written. Failed: any other reason (the skin could not be
// read, say). The log says which file and why.
enum class SaveOutcome { Saved, Denied, NoSpace, CannotWrite, Failed };
using SaveDone = std::function<void(SaveOutcome)>;

class SaveSkin : public platform::Component {
public:
    // Fields set in the scene.
    platform::TextLabel* toast = nullptr;
    AdsController* _AdsController = nullptr;
    Controller* _Controller = nullptr;  // no operation reads it

    // Skin N waits for the next closed rewarded advert to be saved; the
    // flags are the selection's (PendingSkins), set by SelectMod too.
    static constexpr platform::ProcessStatic<bool>& isSkin1 = PendingSkins::isSkin1;
    static constexpr platform::ProcessStatic<bool>& isSkin2 = PendingSkins::isSkin2;
    static constexpr platform::ProcessStatic<bool>& isSkin3 = PendingSkins::isSkin3;
    static constexpr platform::ProcessStatic<bool>& isSkin4 = PendingSkins::isSkin4;
    static constexpr platform::ProcessStatic<bool>& isSkin5 = PendingSkins::isSkin5;
    static constexpr platform::ProcessStatic<bool>& isSkin6 = PendingSkins::isSkin6;
    // The flags by number: isSkin(1) is isSkin1, and a skin of the table
    // after the sixth has its own; any other number raises std::out_of_range.
    static platform::ProcessStatic<bool>& isSkin(int skin) { return PendingSkins::of(skin); }
    // The lowest-numbered skin that waits, or 0 when none does.
    static int first_pending() { return PendingSkins::first(); }
    // No skin waits any more.
    static void drop_pending() { PendingSkins::drop_all(); }

    void SaveSkinToGallery1();
    void SaveSkinToGallery2();
    void SaveSkinToGallery3();
    void SaveSkinToGallery4();
    void SaveSkinToGallery5();
    void SaveSkinToGallery6();

    // The save routines; they use nothing of this instance, so any component
    // may run them. `done` hears the outcome once, when it is known: the
    // caller tells the user "Saved" only from there.
    platform::TimedSequence save1(SaveDone done = {});
    platform::TimedSequence save2(SaveDone done = {});
    platform::TimedSequence save3(SaveDone done = {});
    platform::TimedSequence save4(SaveDone done = {});
    platform::TimedSequence save5(SaveDone done = {});
    platform::TimedSequence save6(SaveDone done = {});
    // save1 … save6 by number, as isSkin.
    platform::TimedSequence save(int skin, SaveDone done = {});

    void Toast();
    void Save();

private:
    void request_save(int skin);
    platform::TimedSequence BeginDownloadingContent();
    platform::TimedSequence e();
};

}  // namespace Tallowick::Ads
