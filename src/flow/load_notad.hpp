#pragma once
// Button handlers that leave the scene without an advert.

#include <cstdint>

#include "platform/component.hpp"

class load_notad : public platform::Component {
public:
    // The index goes to the runtime unchanged; one the build lacks is its error.
    void LoadScene(std::int32_t level);
    void Exit();
};
