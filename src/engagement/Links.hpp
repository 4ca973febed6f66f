#pragma once
// Two one-button components: share the store link through the system's share
// chooser, and open the privacy policy in the browser.

#include "platform/component.hpp"

class Share : public platform::Component {
public:
    void OnShareClicked();
};

class OpenPolicy : public platform::Component {
public:
    void Click();
};
