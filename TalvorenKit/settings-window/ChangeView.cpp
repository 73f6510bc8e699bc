/*
 * Shows the result of ChangeExplainer in three parts: a ticked line for each summary sentence, the
 * marked words in a read-only text browser, and the two buttons. The comparison is done once, in
 * the constructor, and the view is not updated afterwards. Only the raw transcript and the paste
 * callback are kept, because the buttons need nothing else.
 */
#include "settings-window/ChangeView.h"

#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace talvoren {

ChangeView::ChangeView(const QString& raw, const QString& text, Paste paste, QWidget* parent)
    : QWidget(parent), m_raw(raw), m_paste(std::move(paste)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    for (const QString& sentence : ChangeExplainer::summary(raw, text)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* icon = new QLabel(this);
        icon->setPixmap(Symbols::pixmap(QStringLiteral("checkmark.circle"), 11, ViewStyle::secondary(this),
                                        devicePixelRatioF()));
        row->addWidget(icon);
        auto* label = new QLabel(sentence, this);
        label->setFont(ViewStyle::caption());
        ViewStyle::setSecondary(label);
        row->addWidget(label);
        row->addStretch(1);
        column->addLayout(row);
    }

    auto* words = new QTextBrowser(this);
    words->setAccessibleName(tr("The words as changed"));
    words->setFrameShape(QFrame::NoFrame);
    words->setFont(ViewStyle::callout());
    words->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    words->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    words->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The base colour and the viewport's own fill are both turned off, so the words stand on the
    // row's background like the labels above.
    QPalette p = words->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    words->setPalette(p);
    words->viewport()->setAutoFillBackground(false);
    words->document()->setDocumentMargin(0);
    render(ChangeExplainer::diff(raw, text), words->document());
    // As tall as its text, like a label, so the column does not scroll inside the row.
    auto fit = [words] {
        // Wrapping to the viewport's width comes first, since the height depends on it. The cast
        // drops the fraction and the 2 extra pixels make up for it: a height of 40.6 gives 42, so
        // the last line is not cut.
        words->document()->setTextWidth(words->viewport()->width());
        words->setFixedHeight(int(words->document()->size().height()) + 2);
    };
    // Runs again whenever the layout's size changes, as when a narrower window wraps the words
    // onto more lines.
    connect(words->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, words,
            fit);
    column->addWidget(words);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* copy = new QPushButton(tr("Copy what I said"), this);
    auto* pasteButton = new QPushButton(tr("Paste what I said"), this);
    for (QPushButton* b : {copy, pasteButton}) {
        b->setFont(ViewStyle::callout());
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, &ChangeView::copyRaw);
    connect(pasteButton, &QPushButton::clicked, this, &ChangeView::pasteRaw);
}

void ChangeView::render(const QList<ChangeExplainer::Token>& tokens, QTextDocument* document) {
    // Replaces whatever the document held, so the same document can be rendered into again.
    document->clear();
    QTextCursor cursor(document);
    QTextCharFormat plain;
    QTextCharFormat removed;
    removed.setFontStrikeOut(true);
    // Struck out in red, added in green: each darkened or lightened until it reads.
    removed.setForeground(ViewStyle::readable(nullptr, ViewStyle::red()));
    QTextCharFormat added;
    added.setForeground(ViewStyle::readable(nullptr, ViewStyle::green()));
    for (const ChangeExplainer::Token& token : tokens) {
        switch (token.kind) {
        case ChangeExplainer::Kind::same:
            cursor.insertText(token.text, plain);
            break;
        case ChangeExplainer::Kind::removed:
            cursor.insertText(token.text, removed);
            break;
        case ChangeExplainer::Kind::added:
            cursor.insertText(token.text, added);
            break;
        }
        // The blank is always plain; in the removed format the strike-out would run on through the
        // gap to the next word.
        cursor.insertText(QStringLiteral(" "), plain);
    }
}

void ChangeView::copyRaw() {
    QGuiApplication::clipboard()->setText(m_raw);
}

void ChangeView::pasteRaw() {
    // Hiding our windows hands the focus back to the app the user dictated into.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow()) w->hide();
    // Copies for the timer, which is tied to the application and not to this view: the paste still
    // happens if the view is destroyed during the wait.
    const QString raw = m_raw;
    const Paste paste = m_paste;
    // The 300 milliseconds give the window system time to move the focus, which does not happen at
    // once when the windows are hidden. Typing sooner could miss the app the text is meant for.
    // With no callback set, the windows are hidden and nothing is typed.
    QTimer::singleShot(300, qApp, [raw, paste] {
        if (paste) paste(raw);
    });
}

} // namespace talvoren
