/*
 * Drives an X server over one Xlib connection: it fakes mouse and key input, waits for drawing and
 * copies the root window into RGB bytes. Each input method queues XTest requests and ends with
 * XSync, so the server has handled them on return, though the program under test may not have
 * reacted yet. The Damage object made on connecting feeds wait_for_change, which a caller runs
 * before screen() to get a picture holding the drawing it reported. Comparing and saving a Frame
 * work on its bytes alone and need no connection.
 */
#include "desktop/x_client.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

namespace desktop_test {

long long Frame::pixels_differing_from(const Frame& other) const {
    // Frames of different sizes have no pixels to pair up, so all of this frame's pixels count as
    // different: 4x2 against 4x3 gives 8.
    if (width != other.width || height != other.height || rgb.size() != other.rgb.size())
        return static_cast<long long>(width) * height;
    long long off = 0;
    // A pixel counts once whether one or all three of its channels differ.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        off += (rgb[i] != other.rgb[i] || rgb[i + 1] != other.rgb[i + 1] || rgb[i + 2] != other.rgb[i + 2]) ? 1 : 0;
    return off;
}

void Frame::save_png(const std::filesystem::path& file) const {
    // The surface borrows the bytes of `rgb` without copying them, so the frame must outlive it.
    // The pitch of width * 3 means rows follow each other with no padding.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgb.data()), width, height, 24,
                                                        width * 3, SDL_PIXELFORMAT_RGB24);
    if (s == nullptr) throw std::runtime_error("cannot write " + file.string() + ": " + SDL_GetError());
    const int failed = IMG_SavePNG(s, file.c_str());
    SDL_FreeSurface(s);
    if (failed != 0) throw std::runtime_error("cannot write " + file.string() + ": " + IMG_GetError());
}

struct XClient::Connection {
    Display* display = nullptr;
    Damage damage = 0;
    int damage_event = 0;
    // Also runs when the XClient constructor throws, since `c_` exists by then, so either member
    // may still be unset. The damage goes first because destroying it needs the open connection.
    ~Connection() {
        if (display == nullptr) return;
        if (damage != 0) XDamageDestroy(display, damage);
        XCloseDisplay(display);
    }
};

XClient::XClient(const std::string& display) : c_(std::make_unique<Connection>()) {
    c_->display = XOpenDisplay(display.c_str());
    if (c_->display == nullptr) throw std::runtime_error("cannot open the X display " + display);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(c_->display, &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the X display " + display + " has no XTest extension");
    // `damage_event` receives the extension's event base, which the server assigns;
    // wait_for_change adds XDamageNotify to recognise the event type.
    if (!XDamageQueryExtension(c_->display, &c_->damage_event, &error_base))
        throw std::runtime_error("the X display " + display + " has no Damage extension");
    // On the root, it hears drawing in every window: one event each time the
    // damage goes from none to some, until it is taken away again.
    c_->damage = XDamageCreate(c_->display, DefaultRootWindow(c_->display), XDamageReportNonEmpty);
    XSync(c_->display, False);
}

bool XClient::wait_for_change(std::chrono::milliseconds limit) {
    Display* d = c_->display;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool damaged = false;
        // The queue is emptied before polling because Xlib may already have read events off the
        // socket, and poll would not see those. Several events in one pass count as one change.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            damaged = damaged || event.type == c_->damage_event + XDamageNotify;
        }
        if (damaged) {
            // Taken away before the caller reads the screen: whatever is
            // drawn after this sends a new event.
            XDamageSubtract(d, c_->damage, 0, 0);
            XSync(d, False);
            return true;
        }
        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms instead of ending the wait early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // A signal or a timeout goes round the loop again, where events are checked once more
        // before the time left is worked out anew.
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    }
}

// Defined here because destroying the unique_ptr needs the complete Connection type.
XClient::~XClient() = default;

void XClient::click(int x, int y) {
    Display* d = c_->display;
    // Screen -1 stands for the screen the pointer is on, and CurrentTime, which is 0, serves here
    // as a delay of none.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void XClient::press(int x, int y) {
    Display* d = c_->display;
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
}

void XClient::move_to(int x, int y) {
    XTestFakeMotionEvent(c_->display, -1, x, y, CurrentTime);
    XSync(c_->display, False);
}

void XClient::release() {
    XTestFakeButtonEvent(c_->display, 1, False, CurrentTime);
    XSync(c_->display, False);
}

void XClient::key(const std::string& key) {
    Display* d = c_->display;
    std::string name = key;
    std::vector<KeyCode> held;
    // Prefixes are stripped in this order only: "shift+ctrl+q" holds both, while "ctrl+shift+q"
    // leaves "shift+q", which is no keysym name and raises.
    for (const auto& [prefix, modifier] : {std::pair{"shift+", XK_Shift_L}, std::pair{"ctrl+", XK_Control_L}}) {
        const std::string p = prefix;
        if (name.rfind(p, 0) == 0) {
            name = name.substr(p.size());
            held.push_back(XKeysymToKeycode(d, modifier));
        }
    }
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    // Raised before any fake event is sent, so a bad name leaves no modifier held down.
    if (code == 0) throw std::runtime_error("the X server has no key " + key);
    for (KeyCode m : held) XTestFakeKeyEvent(d, m, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    for (KeyCode m : held) XTestFakeKeyEvent(d, m, False, CurrentTime);
    XSync(d, False);
}

void XClient::double_click(int x, int y) {
    Display* d = c_->display;
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
    }
    XSync(d, False);
}

Frame XClient::screen() {
    Display* d = c_->display;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes;
    XGetWindowAttributes(d, root, &attributes);
    XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("cannot read the X screen");
    Frame f;
    f.width = image->width;
    f.height = image->height;
    f.rgb.resize(static_cast<std::size_t>(f.width) * f.height * 3);
    std::size_t i = 0;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // The fixed shifts rely on red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
            // 0x336699 becomes 0x33, 0x66, 0x99.
            f.rgb[i++] = static_cast<std::uint8_t>((p & image->red_mask) >> 16);
            f.rgb[i++] = static_cast<std::uint8_t>((p & image->green_mask) >> 8);
            f.rgb[i++] = static_cast<std::uint8_t>(p & image->blue_mask);
        }
    }
    XDestroyImage(image);
    return f;
}

}  // namespace desktop_test
