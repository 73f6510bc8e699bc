#include "platform/OwnFields.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>

#include <algorithm>

namespace talvoren::OwnFields {

namespace {

bool onMainThread() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The box a focused widget types into: an editable combo box types into its line.
QWidget* boxOf(QWidget* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->isEditable() ? combo->lineEdit() : nullptr;
    return widget;
}

// A box's text before its caret (before the selection's start) and its selection, or none for a
// widget that takes no text now.
struct Read {
    QString before;
    QString selected;
    bool secret = false;
};

template <typename Editor> std::optional<Read> readEditor(const Editor& editor, qsizetype limit) {
    if (editor.isReadOnly()) return std::nullopt;
    const QTextCursor cursor = editor.textCursor();
    const qsizetype caret = cursor.selectionStart();
    const qsizetype start = std::max<qsizetype>(0, caret - limit);
    // Qt separates paragraphs in a selection with U+2029; the box holds line breaks.
    QString selected = cursor.selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return Read{editor.toPlainText().mid(start, caret - start), selected};
}

std::optional<Read> readBox(QWidget* widget, qsizetype limit) {
    if (!widget) return std::nullopt;
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        if (line->isReadOnly()) return std::nullopt;
        if (line->echoMode() != QLineEdit::Normal) return Read{{}, {}, true};
        const qsizetype caret = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
        const qsizetype start = std::max<qsizetype>(0, caret - limit);
        return Read{line->text().mid(start, caret - start), line->selectedText()};
    }
    if (const auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return readEditor(*plain, limit);
    if (const auto* rich = qobject_cast<QTextEdit*>(widget)) return readEditor(*rich, limit);
    return std::nullopt;
}

} // namespace

std::optional<Box> focusedBox(qsizetype limit) {
    if (!onMainThread()) return std::nullopt;
    QWidget* box = boxOf(QApplication::focusWidget());
    if (!box || !box->isEnabled() || !box->isVisible() || !box->isActiveWindow()) return std::nullopt;
    const std::optional<Read> read = readBox(box, limit);
    if (!read) return std::nullopt;
    if (read->secret) return Box{box, true, {}, {}};
    return Box{box, false, read->before, read->selected};
}

std::optional<QString> textBeforeCaret(const QPointer<QObject>& box, qsizetype limit) {
    if (!onMainThread()) return std::nullopt;
    const std::optional<Read> read = readBox(qobject_cast<QWidget*>(box.data()), limit);
    if (!read || read->secret) return std::nullopt;
    return read->before;
}

} // namespace talvoren::OwnFields
