/*
 * Checks how the shortcut recorder turns key presses into a stored combination, a refusal or a
 * cleared value. A small harness plays the settings page that owns the value and follows the
 * widget's change signal. Some tests hand keys straight to the widget, another sends Qt events
 * through a host window, and the last one draws the widget and inspects the pixels. Listening
 * suspends the hotkey monitor for the whole process, so a recorder must have stopped before the
 * next check relies on that state.
 */
#include "dictation/ShortcutRecorder.h"

#include "dictation/HotkeyMonitor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>

using namespace talvoren;

namespace {

constexpr quint64 ctl = KeyCombo::control, opt = KeyCombo::option, sh = KeyCombo::shift,
                  cmd = KeyCombo::command;

// Plays the host of the widget. The callbacks capture this object's address, so it must stay where
// it was built and not be moved or returned from a function.
struct Recorder {
    // Changes only through the widget's signal after construction. A refusal that wrongly reported
    // a value would therefore show up here.
    std::optional<KeyCombo> hostValue;
    int beeps = 0;
    std::unique_ptr<ShortcutRecorder> widget;

    // An empty conflict check is allowed, for tests in which no combination is taken.
    Recorder(std::optional<KeyCombo> initial, bool allowBare, ShortcutRecorder::Taken taken = {})
        : hostValue(initial),
          widget(std::make_unique<ShortcutRecorder>(initial, allowBare, std::move(taken))) {
        widget->beep = [this] { ++beeps; };
        QObject::connect(widget.get(), &ShortcutRecorder::comboChanged,
                         [this](const std::optional<KeyCombo>& c) { hostValue = c; });
    }
    QString buttonText() const { return widget->findChild<QPushButton*>()->text(); }
    // Asks for the hidden flag and not for visibility: most tests never show the widget, and an
    // unshown widget is never visible, whatever its own flag says.
    bool clearShown() const { return !widget->findChild<QToolButton*>()->isHidden(); }
};

const KeyCombo ctlOptK{40, ctl | opt, "K"};

// One key press per row, on a fresh recorder. Accepting, cancelling and clearing all end the
// listening; a refusal beeps, keeps the old value and goes on listening so that the user can try
// another key.
TEST(ShortcutRecorderTest, RecordsRefusesAndClears) {
    struct Case {
        const char* name;
        bool allowBare;
        std::optional<KeyCombo> initial;
        qint64 code;
        quint64 mods;
        std::optional<QString> characters;
        std::optional<KeyCombo> stored; // the host's value afterwards
        bool listening;                 // still listening afterwards
        const char* error;              // the refusal shown, or nullptr
    };
    const KeyCombo esc{53, 0, "Esc"};
    // Bare Esc has two meanings. Where bare keys are not allowed it cancels and the old value
    // stays; where they are, it is recorded like any other key. An F-key needs no modifier even
    // where bare keys are refused, while Shift with a letter is refused even where they are
    // allowed.
    const Case cases[] = {
        {"records", false, std::nullopt, 40, ctl | opt, "k", ctlOptK, false, nullptr},
        {"bare A refused", false, ctlOptK, 0, 0, "a", ctlOptK, true,
         "Add a modifier (Ctrl, Alt, Shift or Super), or use an F-key"},
        {"shift alone refused", true, std::nullopt, 0, sh, "a", std::nullopt, true,
         "Shift alone would block capital letters"},
        {"standard shortcut refused", false, std::nullopt, 9, cmd, "v", std::nullopt, true,
         "Super+V is a standard desktop shortcut"},
        {"taken refused", false, std::nullopt, 37, ctl | opt, "l", std::nullopt, true,
         "Already used for “Switch the language you write in”"},
        {"bare Esc cancels", false, ctlOptK, 53, 0, std::nullopt, ctlOptK, false, nullptr},
        {"bare Esc recorded where allowed", true, std::nullopt, 53, 0, std::nullopt, esc, false, nullptr},
        {"bare Delete clears", true, esc, 51, 0, std::nullopt, std::nullopt, false, nullptr},
        {"F-key alone", false, std::nullopt, 96, 0, std::nullopt, KeyCombo{96, 0, "F5"}, false, nullptr},
        // Caps Lock and other event bits are masked off.
        {"extra bits masked", false, std::nullopt, 40, ctl | opt | 0x10000, "k", ctlOptK, false, nullptr},
    };
    // Stands in for the app's list of used shortcuts. A returned text means taken and is what the
    // recorder shows as the error; no value means free.
    const auto taken = [](const KeyCombo& c) -> std::optional<QString> {
        if (c == KeyCombo{37, ctl | opt, "L"})
            return QStringLiteral("Already used for “Switch the language you write in”");
        return std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r(c.initial, c.allowBare, taken);
        r.widget->start();
        EXPECT_TRUE(HotkeyMonitor::isSuspended());
        EXPECT_EQ(r.buttonText(), "Press keys…");
        // The key is reported as handled in every row, the refused ones too, so that it does not
        // go on to other widgets.
        EXPECT_TRUE(r.widget->handleKey(c.code, c.mods, c.characters));
        EXPECT_EQ(r.hostValue, c.stored);
        EXPECT_EQ(r.widget->isRecording(), c.listening);
        // Suspension has to match the listening state exactly. If it lasted longer, the app's own
        // hotkeys would stay dead after recording.
        EXPECT_EQ(HotkeyMonitor::isSuspended(), c.listening);
        EXPECT_EQ(r.beeps, c.error ? 1 : 0);
        if (c.error)
            EXPECT_EQ(r.widget->error(), QString::fromUtf8(c.error));
        else
            EXPECT_EQ(r.widget->error(), std::nullopt);
        // The refused rows are still listening at this point. Stopping them ends the suspension
        // before the next row starts; for the others it must do no harm.
        r.widget->stop();
        EXPECT_FALSE(HotkeyMonitor::isSuspended());
    }
}

// A bare A is refused, then Ctrl+Alt+K is accepted in the same session. The clear button appears
// only once there is a value, and using it removes the value, the old error and the button itself.
TEST(ShortcutRecorderTest, RefusalStaysUntilTheNextStartAndClearButton) {
    Recorder r(std::nullopt, false);
    EXPECT_EQ(r.buttonText(), "Record shortcut");
    EXPECT_FALSE(r.clearShown());
    r.widget->start();
    r.widget->handleKey(0, 0, QStringLiteral("a"));
    r.widget->handleKey(40, ctl | opt, QStringLiteral("k"));
    EXPECT_EQ(r.hostValue, ctlOptK);
    EXPECT_EQ(r.buttonText(), "Ctrl+Alt+K");
    EXPECT_TRUE(r.clearShown());
    // The refusal text outlives the later success.
    EXPECT_TRUE(r.widget->error());
    EXPECT_FALSE(r.widget->findChild<QLabel*>()->isHidden());
    r.widget->findChild<QToolButton*>()->click();
    EXPECT_EQ(r.hostValue, std::nullopt);
    EXPECT_FALSE(r.widget->error());
    EXPECT_FALSE(r.clearShown());
    EXPECT_EQ(r.buttonText(), "Record shortcut");
}

// The events go to the host window and not to the recorder, so this passes only if the recorder
// catches keys beyond its own widget while it listens.
TEST(ShortcutRecorderTest, KeyEventsWhileListeningAreTakenAndLeavingStops) {
    Recorder r(std::nullopt, false);
    QWidget host;
    r.widget->setParent(&host);
    host.show();
    r.widget->findChild<QPushButton*>()->click();
    ASSERT_TRUE(r.widget->isRecording());
    // A modifier alone records nothing.
    QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(&host, &control);
    EXPECT_TRUE(r.widget->isRecording());
    // The text is the control character that Ctrl+K produces: K is the 11th letter, hence 0x0b. It
    // is no printable label, so the name K has to come from the key.
    QKeyEvent k(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, QStringLiteral("\x0b"));
    QApplication::sendEvent(&host, &k);
    EXPECT_EQ(r.hostValue, ctlOptK);
    EXPECT_FALSE(r.widget->isRecording());
    // Leaving the page while listening lets the talk key work again.
    r.widget->start();
    EXPECT_TRUE(HotkeyMonitor::isSuspended());
    // Hiding only the parent must end the listening too, since a user who leaves the page has no
    // stop button to press.
    host.hide();
    EXPECT_FALSE(HotkeyMonitor::isSuspended());
    EXPECT_FALSE(r.widget->isRecording());
    // The host is destroyed before the harness and would delete its child, which the harness also
    // owns. Detaching the widget leaves it with a single owner.
    r.widget->setParent(nullptr);
}

// The control in its states, light and dark; written to TALVOREN_RENDER_DIR when set.
TEST(ShortcutRecorderTest, RendersInLightAndDark) {
    // A fixed style makes the drawing independent of the desktop's theme. It applies to the whole
    // application from here on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    for (bool dark : {false, true}) {
        QPalette palette = QApplication::style()->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
            palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
            palette.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
            palette.setColor(QPalette::PlaceholderText, QColor(0x98, 0x98, 0x9d));
            palette.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
        } else {
            palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
            palette.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xff));
        }
        struct State {
            const char* name;
            std::optional<KeyCombo> combo;
            bool listen;
            bool refuse;
        };
        // The refused state also has to listen, because the refusal comes from a key handled
        // during recording.
        const State states[] = {{"empty", std::nullopt, false, false},
                                {"set", KeyCombo{49, ctl | opt | sh | cmd, "Space"}, false, false},
                                {"listening", std::nullopt, true, false},
                                {"refused", ctlOptK, true, true}};
        for (const State& s : states) {
            Recorder r(s.combo, false);
            r.widget->setPalette(palette);
            r.widget->setAutoFillBackground(true);
            if (s.listen) r.widget->start();
            if (s.refuse) r.widget->handleKey(8, cmd, QStringLiteral("c"));
            // The widget is never shown, so it has to be given its size before it is grabbed.
            r.widget->adjustSize();
            const QImage image = r.widget->grab().toImage();
            EXPECT_GE(image.width(), 110);
            // The refusal is orange, the listening label the accent colour.
            auto has = [&](auto match) {
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (match(image.pixelColor(x, y))) return true;
                return false;
            };
            if (s.refuse) {
                // A range and not one exact colour, since smoothed text edges blend with the
                // background. The limits on green and blue keep out plain red and white, so light
                // text in the dark palette can't match.
                EXPECT_TRUE(has([](QColor c) {
                    return c.red() > 200 && c.green() > 110 && c.green() < 180 && c.blue() < 60;
                }));
            }
            // Saving is optional and not part of the check. The dark refused state, for example,
            // is written as recorder-refused-dark.png.
            const QString dir = qEnvironmentVariable("TALVOREN_RENDER_DIR");
            if (!dir.isEmpty())
                image.save(QDir(dir).filePath(
                    QStringLiteral("recorder-%1-%2.png").arg(s.name, dark ? "dark" : "light")));
            r.widget->stop();
        }
    }
}

} // namespace
