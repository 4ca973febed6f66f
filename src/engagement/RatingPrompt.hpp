#pragma once
// The five-star rating prompt: a panel that appears half a second after its
// scene starts, two variants of the star row, and two variants of the closing
// component. Four or five stars offer the store page; fewer only a close
// button. Nothing about the rating is kept.

#include "platform/component.hpp"
#include "platform/process_state.hpp"
#include "platform/ui.hpp"

class Rat : public platform::Component {
public:
    platform::ImageView* rat = nullptr;  // the prompt panel

    // The prompt has been put up in this run. It comes up by itself at most
    // once per run; the user may still open it. Kept in memory only.
    static inline platform::ProcessStatic<bool> shown{false};

    void on_start() override;
    void startRate();
};

class CloseRat : public platform::Component {
public:
    platform::ImageView* rat = nullptr;
    platform::ImageView* grey = nullptr;  // the backdrop behind the panel

    void CloseRate();
    void Open();
};

class CloseRatImage : public platform::Component {
public:
    platform::ImageView* rat = nullptr;

    void CloseRate();
    void Open();
};

// The star row's buttons. button1 ... button5 are what the user presses and
// are never touched; button11 ... button55 are the lit stars.
struct StarRow {
    platform::UiObject* button1 = nullptr;
    platform::UiObject* button2 = nullptr;
    platform::UiObject* button3 = nullptr;
    platform::UiObject* button4 = nullptr;
    platform::UiObject* button5 = nullptr;
    platform::UiObject* button11 = nullptr;
    platform::UiObject* button22 = nullptr;
    platform::UiObject* button33 = nullptr;
    platform::UiObject* button44 = nullptr;
    platform::UiObject* button55 = nullptr;
    platform::UiObject* close = nullptr;   // offered after one to three stars
    platform::UiObject* market = nullptr;  // offered after four or five

protected:
    // Lights stars 1 to `count`; with `exact`, also puts out the ones above.
    // Then swaps the close and store buttons.
    void light(int count, bool exact);
};

// Starts with nothing lit and never puts a star out: a lower choice after a
// higher one keeps the higher stars lit.
class Stars : public platform::Component, public StarRow {
public:
    void on_start() override;
    void Close1();
    void Close2();
    void Close3();
    void Market1();
    void Market2();
};

// Lights exactly the chosen number of stars; leaves the row as the scene set
// it until the first press.
class starsactive : public platform::Component, public StarRow {
public:
    void Close11();
    void Close22();
    void Close33();
    void Market11();
    void Market22();
};
