#pragma once
// The add-on installer: copies the selected package from the packed assets
// into the private data folder and hands the copy to Android to open.

#include "platform/component.hpp"
#include "platform/timed_sequence.hpp"

namespace Tallowick::Ads {

class down : public platform::Component {
public:
    // Installs the add-on that MOD selects; any other value installs nothing.
    void OpenFile1();
    void OpenFile2();
    void OpenFile3();

private:
    platform::TimedSequence BeginDownloadingContent1();
    platform::TimedSequence BeginDownloadingContent2();
    platform::TimedSequence BeginDownloadingContent3();
};

}  // namespace Tallowick::Ads
