#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace talvoren {

// The text boxes of our own windows (line edits and text editors), where a take is typed as into
// any other program's field. Our accessibility bridge answers on the main thread, which a take's
// reads would be blocking, so they are read from Qt instead.
namespace OwnFields {

struct Box {
    // The box itself, to be read again as the paste lands; it may go meanwhile.
    QPointer<QObject> widget;
    // A password box: nothing of it is read, and it takes no dictation.
    bool secret = false;
    QString textBeforeCaret; // before the selection's start, at most the limit asked for
    QString selectedText;
};

// The editable text box that has the keyboard focus in our active window; none otherwise, and
// none off the main thread.
std::optional<Box> focusedBox(qsizetype limit);

// What `box` holds before its caret now, at most `limit` UTF-16 code units, whether or not it
// still has the focus; none once it is gone or no longer takes text, and off the main thread.
std::optional<QString> textBeforeCaret(const QPointer<QObject>& box, qsizetype limit);

} // namespace OwnFields

} // namespace talvoren
