#pragma once
// A client of an X server for the window tests: real input through the XTest
// extension, as a user's mouse gives it, pictures of the screen read back
// from the server, and the server's word (Damage events) that the screen has
// changed since. Xlib stays inside x_client.cpp (its macros clash with
// ordinary names such as None).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace desktop_test {

// A picture as 8-bit RGB, rows top to bottom.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return rgb.empty(); }
    // How many pixels differ at all.
    long long pixels_differing_from(const Frame& other) const;
    // Writes a PNG; raises std::runtime_error naming the file.
    void save_png(const std::filesystem::path& file) const;
};

class XClient {
public:
    // Raises std::runtime_error when the display cannot be opened or has no
    // XTest or Damage extension.
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The pointer moves to (x, y) of the screen, the left button goes down
    // and up again there.
    void click(int x, int y);
    // A drag as the mouse gives it: the left button down at (x, y), the
    // pointer moved with it held, the button up wherever the pointer is.
    void press(int x, int y);
    void move_to(int x, int y);
    void release();
    // Two clicks there at once, as a double click.
    void double_click(int x, int y);
    // A key pressed and let go, as the keyboard gives it: `key` is an X
    // keysym name ("Tab", "Return", "q"), with "shift+" or "ctrl+" before it
    // to hold that modifier down meanwhile. Raises std::runtime_error for a
    // name the server's keyboard has no key for.
    void key(const std::string& key);
    // The whole screen as the server has it now.
    Frame screen();
    // Waits until anything on the screen has been drawn since the last call
    // (or since the client connected); false when `limit` passed first.
    // Reading the screen after it returns shows every change it reported.
    bool wait_for_change(std::chrono::milliseconds limit);

private:
    struct Connection;
    std::unique_ptr<Connection> c_;
};

}  // namespace desktop_test
