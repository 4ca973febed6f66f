#pragma once
// Scene objects and the UI elements an object may carry, as the app sees them.
// The runtime owns all of them; app code only ever holds non-owning pointers
// that the scene loader sets and that never outlive the scene.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct Color {
    float r = 1.0F;
    float g = 1.0F;
    float b = 1.0F;
    float a = 1.0F;
    friend bool operator==(const Color&, const Color&) = default;
};

struct Vector2 {
    float x = 0.0F;
    float y = 0.0F;
    friend bool operator==(const Vector2&, const Vector2&) = default;
};

struct Vector3 {
    float x = 0.0F;
    float y = 0.0F;
    float z = 0.0F;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

class TextLabel;
class ImageView;
class Button;

// A handle to a scene object. Showing or hiding a screen is showing or hiding
// its object; the runtime runs activation and deactivation of the components on
// it and below it.
class UiObject {
public:
    virtual ~UiObject() = default;
    virtual const std::string& name() const = 0;
    virtual void set_active(bool active) = 0;
    void show() { set_active(true); }
    void hide() { set_active(false); }
    virtual bool active_self() const = 0;
    virtual bool active_in_hierarchy() const = 0;
    // The elements the object carries, or nullptr when it carries none.
    virtual TextLabel* find_text() = 0;
    virtual ImageView* find_image() = 0;
    virtual Button* find_button() = 0;
    // This object and every object below it: this one first, then its
    // children's in the scene's order.
    virtual void for_each_object(const std::function<void(UiObject&)>& visit) = 0;
};

class TextLabel {
public:
    virtual ~TextLabel() = default;
    virtual UiObject& object() = 0;
    virtual const std::string& text() const = 0;
    virtual void set_text(std::string_view text) = 0;
    // Shows the text under `key` in the build's text tables, in the language
    // of the moment, and follows every later change of the system language;
    // set_text replaces it with a fixed text again.
    virtual void set_text_key(std::string_view key) = 0;
    // The key it shows the text of, or empty for a fixed text.
    virtual const std::string& text_key() const = 0;
    virtual Color color() const = 0;
    virtual void set_color(Color color) = 0;
};

class ImageView {
public:
    virtual ~ImageView() = default;
    virtual UiObject& object() = 0;
    virtual Color color() const = 0;
    virtual void set_color(Color color) = 0;
    virtual float fill_amount() const = 0;
    virtual void set_fill_amount(float fill) = 0;
    // Position relative to the parent's rect, in the parent's UI units.
    virtual Vector3 local_position() const = 0;
    virtual void set_local_position(Vector3 position) = 0;
    // The packed picture it shows, by its path below the packed assets;
    // empty for a plain colour.
    virtual const std::string& shown_picture() const = 0;
    // Shows another packed picture. A path that is empty or leaves the
    // packed assets is refused (platform::Error naming it); a file that is
    // missing or not a picture is the host's to report, by its name, where
    // it draws it.
    virtual void set_picture(std::string_view path) = 0;
};

// A pressable element. The app shows or hides its object, and may press it as
// a tap would, so that a key can do exactly what a button on screen does.
class Button {
public:
    virtual ~Button() = default;
    virtual UiObject& object() = 0;
    // Runs the button's bindings in order, at once.
    virtual void press() = 0;
};

// One pointer event of a drag. `delta` is the movement since the previous drag
// event, in canvas units, y positive upward.
struct PointerEvent {
    Vector2 position;
    Vector2 delta;
};

}  // namespace platform
