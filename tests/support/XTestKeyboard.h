#pragma once

#include "support/ProbeWindow.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <vector>

namespace talvoren::testing {

// Key presses on the private X display, as if typed on its keyboard. Holds the display's focus
// lock for as long as it lives. Tests that use it skip without a display.
class XTestKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the private X display";
        ASSERT_TRUE(m_lock.isLocked());
        m_display = XOpenDisplay(nullptr);
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override {
        if (!m_display) return;
        // A test that stops half-way must not leave keys down for the next one on the display.
        for (KeySym sym : std::vector<KeySym>(m_held.rbegin(), m_held.rend()))
            key(sym, false);
        XCloseDisplay(m_display);
    }
    // Returns once the X server has taken the key, so events from separate connections keep
    // their order. With `delayMs` the server takes it that much later, as a user would.
    void key(KeySym sym, bool down, unsigned long delayMs = 0) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, sym), down, delayMs);
        XSync(m_display, False);
        if (down)
            m_held.push_back(sym);
        else
            std::erase(m_held, sym);
    }
    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }

private:
    DesktopLock m_lock;
    Display* m_display = nullptr;
    std::vector<KeySym> m_held;
};

} // namespace talvoren::testing
