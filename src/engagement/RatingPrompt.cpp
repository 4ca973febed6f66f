/*
 * Drives the rating prompt from its appearance to the store page. A delayed check puts the panel
 * up unless the shared `shown` flag is already set, and every showing through startRate sets that
 * flag. Both star rows send their presses through StarRow::light, which sets the lit stars and
 * leaves one of two buttons on offer: close up to three stars, the store from four. The
 * registrations at the end expose the fields and handlers by name.
 */
#include "engagement/RatingPrompt.hpp"

#include <array>

#include "engagement/StoreLink.hpp"
#include "platform/app_services.hpp"
#include "platform/registry.hpp"
#include "platform/services.hpp"

namespace {

// Objects the scene left unset are skipped, so a partly wired star row still works.
void set_shown(platform::UiObject* object, bool shown) {
    if (object != nullptr) object->set_active(shown);
}

void hide(platform::ImageView* image) {
    if (image != nullptr) image->object().hide();
}

}  // namespace

void Rat::on_start() {
    // `shown` is read when the half second is over, not when the scene starts, so a prompt put up
    // in the meantime keeps this one away.
    invoke_later(0.5, [this] {
        if (!shown) startRate();
    });
}

void Rat::startRate() {
    // Set even when no panel is wired. The flag is not tested here, so a direct call shows the
    // panel again in the same run.
    shown = true;
    if (rat != nullptr) rat->object().show();
}

// Leaves Rat::shown set, so a closed prompt does not come back by itself in this run.
void CloseRat::CloseRate() {
    hide(rat);
    hide(grey);
}

// The prompt stays as it is; only the store page opens.
void CloseRat::Open() { platform::app().open_url(store_link()); }

void CloseRatImage::CloseRate() { hide(rat); }

void CloseRatImage::Open() { platform::app().open_url(store_link()); }

// For example, light(2, true) lights stars 1 and 2, puts out 3 to 5 and offers close; light(2,
// false) leaves 3 to 5 as they were.
void StarRow::light(int count, bool exact) {
    // Must stay in star order: star n is looked up at index n - 1.
    const std::array<platform::UiObject*, 5> lit{button11, button22, button33, button44, button55};
    for (int star = 1; star <= 5; ++star) {
        if (star <= count)
            set_shown(lit[static_cast<std::size_t>(star - 1)], true);
        else if (exact)
            set_shown(lit[static_cast<std::size_t>(star - 1)], false);
    }
    // The button being put away goes first.
    if (count <= 3) {
        set_shown(market, false);
        set_shown(close, true);
    } else {
        set_shown(close, false);
        set_shown(market, true);
    }
}

void Stars::on_start() {
    // Both closing buttons start hidden too, so neither is offered before a star is pressed.
    for (auto* object : {close, market, button11, button22, button33, button44, button55}) set_shown(object, false);
}

// The number in a handler's name is not always its star count: Market1 stands for four stars and
// Market2 for five.
void Stars::Close1() { light(1, false); }
void Stars::Close2() { light(2, false); }
void Stars::Close3() { light(3, false); }
void Stars::Market1() { light(4, false); }
void Stars::Market2() { light(5, false); }

void starsactive::Close11() { light(1, true); }
void starsactive::Close22() { light(2, true); }
void starsactive::Close33() { light(3, true); }
void starsactive::Market11() { light(4, true); }
void starsactive::Market22() { light(5, true); }

namespace {

// The row's fields live in StarRow; naming the member type lets them convert
// to members of the component.
template <class T>
void describe_row(platform::TypeBuilder<T>& t) {
    t.template field<platform::UiObject*>("button1", &T::button1);
    t.template field<platform::UiObject*>("button2", &T::button2);
    t.template field<platform::UiObject*>("button3", &T::button3);
    t.template field<platform::UiObject*>("button4", &T::button4);
    t.template field<platform::UiObject*>("button5", &T::button5);
    t.template field<platform::UiObject*>("button11", &T::button11);
    t.template field<platform::UiObject*>("button22", &T::button22);
    t.template field<platform::UiObject*>("button33", &T::button33);
    t.template field<platform::UiObject*>("button44", &T::button44);
    t.template field<platform::UiObject*>("button55", &T::button55);
    t.template field<platform::UiObject*>("close", &T::close);
    t.template field<platform::UiObject*>("market", &T::market);
}

const platform::Registration<Rat> rat_registration{"Rat", [](auto& t) {
    t.field("rat", &Rat::rat);
    // Lets the scene open the prompt on request, without the once-per-run check that on_start
    // makes.
    t.operation("startRate", &Rat::startRate);
}};
const platform::Registration<CloseRat> close_rat{"CloseRat", [](auto& t) {
    t.field("rat", &CloseRat::rat);
    t.field("grey", &CloseRat::grey);
    t.operation("CloseRate", &CloseRat::CloseRate);
    t.operation("Open", &CloseRat::Open);
}};
const platform::Registration<CloseRatImage> close_rat_image{"CloseRatImage", [](auto& t) {
    t.field("rat", &CloseRatImage::rat);
    t.operation("CloseRate", &CloseRatImage::CloseRate);
    t.operation("Open", &CloseRatImage::Open);
}};
const platform::Registration<Stars> stars{"Stars", [](auto& t) {
    describe_row(t);
    t.operation("Close1", &Stars::Close1);
    t.operation("Close2", &Stars::Close2);
    t.operation("Close3", &Stars::Close3);
    t.operation("Market1", &Stars::Market1);
    t.operation("Market2", &Stars::Market2);
}};
const platform::Registration<starsactive> stars_active{"starsactive", [](auto& t) {
    describe_row(t);
    t.operation("Close11", &starsactive::Close11);
    t.operation("Close22", &starsactive::Close22);
    t.operation("Close33", &starsactive::Close33);
    t.operation("Market11", &starsactive::Market11);
    t.operation("Market22", &starsactive::Market22);
}};

}  // namespace
