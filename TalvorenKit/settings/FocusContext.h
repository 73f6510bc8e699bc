#pragma once

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

namespace talvoren {

class AccessibleElement;

// Where the user's words will land: the frontmost application, its focused window and the
// focused element, taken once at the start of every take. A plain value; copies share the
// element, which stays alive so later operations act on the same field.
struct FocusContext {
    QString appName{};
    QString bundleID{};
    QString windowTitle{};
    // Up to 300 UTF-16 code units just before the caret; "" at the very start of a field with a value.
    std::optional<QString> textBefore{};
    std::optional<QString> selectedText{};
    bool isSecureField = false;
    std::optional<QString> role{};
    std::shared_ptr<AccessibleElement> element{};
    // Global screen coordinates, origin at the bottom left of the primary screen.
    std::optional<QRectF> caretRect{};
    // Visible text of the focused window; set by the dictation core, never by a capture.
    std::optional<QString> conversation{};
};

} // namespace talvoren
