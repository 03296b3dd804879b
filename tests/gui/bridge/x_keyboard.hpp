#pragma once
// A second client of the X display the tests run on, for what a user or another program does with the
// keyboard: it types through XTest and grabs keys on the root window. Keys are named by their keysym
// names ("Control_L", "k", "Num_Lock").

#include <initializer_list>
#include <string>

typedef struct _XDisplay Display;

namespace zs::gui {

class XKeyboard {
public:
    XKeyboard(); // opens $DISPLAY
    ~XKeyboard();
    XKeyboard(const XKeyboard&) = delete;
    XKeyboard& operator=(const XKeyboard&) = delete;

    bool open() const { return m_display != nullptr; }
    // Presses the keys in order, lets them go in reverse order, and waits until the server has them.
    void type(std::initializer_list<const char*> keys);
    bool num_lock_on();
    // Grabs `key` with Control and Alt on the root window, as another program would; false when another
    // client holds it.
    bool grab_with_control_alt(const char* key);

private:
    Display* m_display = nullptr;
};

} // namespace zs::gui
