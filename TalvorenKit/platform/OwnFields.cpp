#include "platform/OwnFields.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QThread>

#include <algorithm>

namespace talvoren::OwnFields {

namespace {

constexpr char dictationBoxProperty[] = "talvorenDictationBox";

} // namespace

void markDictationBox(QPlainTextEdit* box) {
    if (box) box->setProperty(dictationBoxProperty, true);
}

std::optional<Box> focusedDictationBox(qsizetype limit) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return std::nullopt;
    auto* box = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
    if (!box || !box->property(dictationBoxProperty).toBool() || box->isReadOnly() || !box->isEnabled() ||
        !box->isActiveWindow())
        return std::nullopt;
    const QTextCursor cursor = box->textCursor();
    const qsizetype caret = cursor.selectionStart();
    const qsizetype start = std::max<qsizetype>(0, caret - limit);
    // Qt separates paragraphs in a selection with U+2029; the field holds line breaks.
    QString selected = cursor.selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return Box{box->toPlainText().mid(start, caret - start), selected};
}

} // namespace talvoren::OwnFields
