#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

namespace talvoren {

// A range of text in UTF-16 code units.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// One element of another application's accessibility tree: the application itself, a window,
// a field, a label.
//
// Contract: any thread. Every read blocks for at most a few times the messaging time-out last
// set; a read that fails, times out or finds a value of another kind gives no
// value. Roles use the system's own vocabulary ("AXTextField", "AXTextArea", "AXComboBox",
// "AXSearchField", "AXWebArea", "AXStaticText", "AXHeading", "AXButton", "AXImage",
// "AXMenuBar", "AXToolbar", "AXWindow", "AXGroup", ...); a password field has the subrole
// "AXSecureTextField", and a terminal's screen (an "AXTextArea") "AXTerminal". Offsets and
// lengths are UTF-16 code units. Rectangles are in global screen coordinates with the origin at
// the top left of the primary screen, in pixels.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;

    // Bounds every later read of this element (and, where the platform cannot tell elements
    // apart, of every element).
    virtual void setMessagingTimeout(double seconds) = 0;

    virtual std::optional<QString> role() const = 0;
    virtual std::optional<QString> subrole() const = 0;
    virtual std::optional<QString> title() const = 0;
    virtual std::optional<QString> value() const = 0;
    virtual std::optional<QString> elementDescription() const = 0;
    virtual std::optional<QString> selectedText() const = 0;
    // The selection, or the caret as an empty range.
    virtual std::optional<TextRange> selectedTextRange() const = 0;
    virtual std::optional<QString> stringForRange(TextRange range) const = 0;
    // An all-zero rectangle is a valid answer: the element knows no better.
    virtual std::optional<QRectF> boundsForRange(TextRange range) const = 0;
    virtual bool setSelectedTextRange(TextRange range) = 0;
    virtual std::optional<QList<std::shared_ptr<AccessibleElement>>> children() const = 0;

    // Application elements only; other elements give none.
    virtual std::shared_ptr<AccessibleElement> focusedWindow() const = 0;
    virtual std::shared_ptr<AccessibleElement> focusedUIElement() const = 0;
    // Asks an application that builds its tree only on request to build it. Returns whether the
    // request went out; where the platform has no such switch, false.
    virtual bool enableManualAccessibility() = 0;

    virtual bool isSameElement(const AccessibleElement& other) const = 0;

    // Whether the element's application answers now, asked past any cache: a stopped or hung
    // program does not, and neither does one that is gone.
    virtual bool answers() const { return true; }
};

// The desktop's accessibility service.
//
// Contract: main thread only. "Trusted" means the service answers, so that other
// applications' elements can be read; when it does not, applicationElement gives none.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    virtual bool isTrusted() const = 0;
    // The element of the application running as this process, or none.
    virtual std::shared_ptr<AccessibleElement> applicationElement(qint64 processIdentifier) = 0;
    // The frames of the screens in the coordinates of element rectangles, the primary first;
    // empty when there is no screen.
    virtual QList<QRectF> screenFrames() const = 0;
    // Whether the process is one whose toolkit shows its fields only to the accessibility service
    // and which is not showing them: started before the service was switched on, it never will,
    // and a password field there looks like any other window. False where the platform cannot tell.
    virtual bool hidesItsFields(qint64 processIdentifier) {
        (void)processIdentifier;
        return false;
    }
};

namespace Accessibilities {
// The desktop's service (AT-SPI with the X11 display), created on first use, main thread only.
Accessibility& system();
} // namespace Accessibilities

} // namespace talvoren
