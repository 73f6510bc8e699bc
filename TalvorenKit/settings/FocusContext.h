#pragma once

#include "platform/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

class Accessibility;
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
    // The application keeps its fields off the accessibility bus, so none can be told from a
    // password field; `isSecureField` is set too.
    bool fieldsHidden = false;
    std::optional<QString> role{};
    std::shared_ptr<AccessibleElement> element{};
    // The focused application itself, asked whether it still answers when there is no element.
    std::shared_ptr<AccessibleElement> application{};
    // Global screen coordinates, origin at the bottom left of the primary screen.
    std::optional<QRectF> caretRect{};
    // The caret rectangle in Qt's orientation (origin at the primary screen's top left, y down),
    // for placing windows next to it; `primaryHeight` is the primary screen's height.
    std::optional<QRectF> caretRectTopDown(qreal primaryHeight) const;
    // Visible text of the focused window; set by the dictation core, never by a capture.
    std::optional<QString> conversation{};
    // One of our own windows is in front with a text box of ours focused: the take is typed there,
    // and the box, which the accessibility bus cannot read while a take runs, is read from Qt.
    bool ownBox = false;
    // That box, read again on the main thread as the paste lands; null once it is gone.
    QPointer<QObject> ownBoxWidget{};

    // The capture asked for the field's text and its program gave no answer in time: a busy
    // program, whose field is one that tells its text.
    bool textUnanswered = false;
    // Reads again what the capture got no answer to, with a longer bound, for as long as the
    // program answers at all; one that does not is not waited on. A field still unread then stays
    // unanswered. Off the main thread only.
    void readUnanswered();

    // The roles that count as a place to type.
    static const QStringList& textRoles();

    // The snapshot of `app`. Without accessibility trust it holds only the names. With
    // `readText` it also holds the selection, the text before the caret and the caret
    // rectangle, except in a password field, whose text is never read.
    static FocusContext capture(Accessibility& accessibility, const std::optional<RunningApplication>& app,
                                bool readText);
    static FocusContext capture(const std::optional<RunningApplication>& app, bool readText);

    // The visible text of `app`'s focused window, one line per label, at most the last `limit`
    // characters, leaving out `excluding` and everything inside it; none when there are 20
    // characters or fewer.
    // `monotonicMs` stands in for the clock of the walk's deadline; empty means the real one.
    static std::optional<QString> visibleText(Accessibility& accessibility,
                                              const std::optional<RunningApplication>& app,
                                              const std::shared_ptr<AccessibleElement>& excluding, int limit,
                                              const std::function<qint64()>& monotonicMs = {});
    static std::optional<QString> visibleText(const std::optional<RunningApplication>& app,
                                              const std::shared_ptr<AccessibleElement>& excluding, int limit);

    // Up to `limit` UTF-16 code units just before the element's caret, read now; "" at the very
    // start of a field with a value, none when the element tells no caret or text.
    static std::optional<QString> textBeforeCaret(const AccessibleElement& element, qint64 limit);
    // The same of the field the take is for: our own box (on the main thread only) or the element;
    // none when neither can be read now.
    std::optional<QString> textBeforeCaretNow(qint64 limit) const;
    // The field was read as the take began, or its program was too busy to tell it: one that
    // cannot be read later is busy, or gone, and tells nothing of what it holds. Only a field that
    // cannot be read by nature (a terminal, one off the bus) is neither.
    bool fieldWasRead() const { return ownBox || (element && (textBefore.has_value() || textUnanswered)); }

    // Selects the `utf16Length` code units just before a bare caret, as the field itself then shows
    // it: made once the field shows that selection, whether or not it answered the request;
    // refused when it cannot be asked, or once it has handled the request and shows the caret as
    // it was; unconfirmed when the selection may still come (the field took the request and did
    // not show it in time, or never got to a request it did not answer while it answered at all)
    // or something else stands selected.
    enum class Selecting { made, refused, unconfirmed };
    Selecting trySelectBeforeCaret(qint64 utf16Length) const;
    // True only for a selection made and shown.
    bool selectBeforeCaret(qint64 utf16Length) const {
        return trySelectBeforeCaret(utf16Length) == Selecting::made;
    }

    // Nothing to type into: the file manager with no text field focused, or one of our own windows
    // with none of its text boxes focused.
    bool hasNoTextTarget() const;
    bool isOwnWindow() const;

    // Text joining: how dictated text meets the text before the caret. They read `textBefore`
    // only, so they behave the same whatever the platform.

    // `text` with a leading space when it must be set apart from the text before the caret;
    // when nothing is known about that text, with a trailing space if the caller asks for one.
    QString spaced(const QString& text, bool fallbackTrailingSpace) const;
    // `text` with its first word lower-cased when it carries on a sentence left open.
    QString continued(const QString& text) const;
    // The text before the caret ends mid-sentence: with a letter, a number or a comma.
    bool continuesSentence() const;
    // The text before the caret ends with (the last 200 characters of) `text`.
    bool caretFollows(const QString& text) const;

    // Lower-case words that lose their capital when they continue a sentence.
    static const QSet<QString>& sentenceStarters();
    // No space is ever put after these, nor before text that starts with the others.
    static const QSet<QString>& noSpaceAfter();
    static const QSet<QString>& noSpaceBefore();
};

} // namespace talvoren
