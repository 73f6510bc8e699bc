/*
 * Lays out the dictation page and keeps it in step with one LiteDictation, which owns the text and
 * the phase. Changes run both ways: typing in the editor is pushed into the dictation, and the
 * dictation's text, phase and copied signals come back through refresh(), which redraws the
 * editor, status line and buttons. Both directions compare the two texts before writing, and that
 * comparison is what stops them from calling each other without end. The shortcut hint and its red
 * problem line are set once, while the page is built.
 */
#include "store/LiteDictatePage.h"

#include "home/MeetingCard.h"
#include "store/LiteDictation.h"
#include "store/LiteMicButton.h"
#include "store/LiteShortcut.h"
#include "ui/HomeKit.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// The editor's text and placeholder follow the palette as it changes.
class DocumentEditor : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void changeEvent(QEvent* event) override {
        QPlainTextEdit::changeEvent(event);
        // Both events can bring new default colours, which would replace the ones set in
        // restyle(), so they are applied again.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
    }
    void showEvent(QShowEvent* event) override {
        restyle();
        QPlainTextEdit::showEvent(event);
    }

private:
    // setPalette() itself sends a PaletteChange, which comes back through changeEvent() while this
    // call is still running. The flag ends that inner call at once; without it the two would
    // recurse. The base is transparent so that the card behind the editor shows through.
    void restyle() {
        if (m_restyling) return;
        m_restyling = true;
        QPalette pal = palette();
        pal.setColor(QPalette::Text, Talv::ink.on(this));
        pal.setColor(QPalette::PlaceholderText, Talv::muted.on(this, 0.7));
        pal.setColor(QPalette::Base, Qt::transparent);
        setPalette(pal);
        m_restyling = false;
    }
    bool m_restyling = false;
};

} // namespace

LiteDictatePage::LiteDictatePage(LiteDictation& dictation, AppSettings&, QWidget* parent)
    : QWidget(parent), m_dictation(dictation) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page grow with the viewport, so that the stretch given to the card below has spare
    // height to share. Without it the page would stay at its own size hint.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    scroll->setWidget(page);
    page->setAutoFillBackground(false); // setWidget turned it on
    outer->addWidget(scroll);

    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(36, 52, 36, 40);
    column->setSpacing(22);

    auto* title = new QVBoxLayout;
    title->setSpacing(8);
    title->addWidget(new TalvLabel(QStringLiteral("Say it messy."), Talv::ink, ViewStyle::serif(52), page));
    title->addWidget(new TalvLabel(QStringLiteral("Talvoren writes it clean."), Talv::talvInk,
                                   ViewStyle::serif(30), page));
    column->addLayout(title);

    auto* record = new QHBoxLayout;
    record->setSpacing(22);
    // The ring and the shadow reach over the neighbours: the disc itself takes 88 in the row.
    m_mic = new LiteMicButton(dictation, 88, 30, page);
    record->addWidget(m_mic->anchor(page));
    m_status = new TalvLabel(QString(), Talv::muted, ViewStyle::title3(), page);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    record->addWidget(m_status, 1);
    column->addLayout(record);

    auto* card = new TalvCard(4, false, page);
    m_editor = new DocumentEditor(card);
    m_editor->setObjectName(QStringLiteral("document"));
    m_editor->setAccessibleName(QStringLiteral("Dictation"));
    m_editor->setFont(ViewStyle::title3());
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    m_editor->setMinimumHeight(220);
    m_editor->document()->setDocumentMargin(12);
    m_editor->setPlaceholderText(QStringLiteral(
        "Your words appear here, cleaned up: no ums, the right punctuation, Hinglish handled."));
    card->body()->addWidget(m_editor);
    // The one stretched item of the column: spare height goes to the document, and the rows around
    // it keep their own height.
    column->addWidget(card, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_copy = new TalvButton(QStringLiteral("Copy"), false, page);
    m_copy->setObjectName(QStringLiteral("copy"));
    // Window context makes the keys work wherever the focus is in this window, the editor
    // included. The shortcut belongs to the page and not to the Copy button, so a disabled button
    // does not switch it off; hence the test for an empty text in its handler.
    auto* copyKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    copyKey->setContext(Qt::WindowShortcut);
    connect(copyKey, &QShortcut::activated, this, [this] {
        if (!m_dictation.text().isEmpty()) m_dictation.copy();
    });
    connect(m_copy, &QPushButton::clicked, this, [this] { m_dictation.copy(); });
    actions->addWidget(m_copy);
    // The same capsule as Copy beside it.
    auto* clear = new TalvButton(QStringLiteral("Clear"), false, page);
    clear->setIconName(QStringLiteral("trash"));
    clear->setObjectName(QStringLiteral("clear"));
    m_clear = clear;
    connect(m_clear, &QPushButton::clicked, this, [this] { m_dictation.clear(); });
    actions->addWidget(m_clear);
    actions->addStretch();
    // Without the hot key the line speaks of the button only; the red text below says why.
    const QString problem = LiteShortcut::problem(true);
    auto* hint = new TalvLabel(
        problem.isEmpty() ? QStringLiteral("Anywhere on this computer: press %1 to dictate, then Ctrl+V to paste.")
                                .arg(LiteShortcut::keyName())
                          : QStringLiteral("Dictate with the button, then Ctrl+V to paste anywhere."),
        Talv::muted, ViewStyle::callout(), page);
    hint->setObjectName(QStringLiteral("shortcutHint"));
    actions->addWidget(hint);
    column->addLayout(actions);

    // The hot key could not be had: said here, where the user looks for it.
    m_problem = new QLabel(problem, page);
    m_problem->setObjectName(QStringLiteral("shortcutProblem"));
    m_problem->setFont(ViewStyle::callout());
    m_problem->setWordWrap(true);
    QPalette red = m_problem->palette();
    red.setColor(QPalette::WindowText, Talv::systemRed());
    m_problem->setPalette(red);
    // A hidden label takes no room, so the column has no blank last row when there is no problem.
    m_problem->setVisible(!m_problem->text().isEmpty());
    column->addWidget(m_problem);

    // A typed letter makes the texts differ, so it goes to setText(), whose signal runs refresh();
    // by then both are equal and nothing more is written. When refresh() fills the editor this
    // handler runs too, finds equal texts and stops.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_editor->toPlainText() != m_dictation.text()) m_dictation.setText(m_editor->toPlainText());
    });
    connect(&m_dictation, &LiteDictation::textChanged, this, &LiteDictatePage::refresh);
    connect(&m_dictation, &LiteDictation::phaseChanged, this, &LiteDictatePage::refresh);
    connect(&m_dictation, &LiteDictation::copiedChanged, this, &LiteDictatePage::refresh);
    // The signals report changes only. The dictation may already hold text or be in the middle of
    // a take when the page is built, so its present state is read here.
    refresh();
}

// Depends on nothing but the dictation, so it needs no page. In the done phase copied() can still
// be false: a take that cleans up to nothing in an empty document leaves copy() with nothing to
// write, and the line then says just "Done."
QString LiteDictatePage::status(const LiteDictation& dictation) {
    const LiteDictation::Phase phase = dictation.phase();
    switch (phase.kind) {
    case LiteDictation::PhaseCase::idle:
        return QStringLiteral(
            "Press the button (or Ctrl+Return) and talk. Say it messy; Talvoren writes it clean.");
    case LiteDictation::PhaseCase::listening:
        return QStringLiteral("Listening… press again when you're done.");
    case LiteDictation::PhaseCase::working:
        return QStringLiteral("Writing it clean…");
    case LiteDictation::PhaseCase::done:
        return dictation.copied() ? QStringLiteral("Copied. Paste it anywhere with Ctrl+V.")
                                  : QStringLiteral("Done.");
    case LiteDictation::PhaseCase::failed:
        return phase.message;
    }
    return {};
}

// Safe to run for any of the three signals in any order, as it reads the whole state each time.
// One finished take can bring it here three times: for the new text, for the copied flag and for
// the done phase.
void LiteDictatePage::refresh() {
    // The test protects typing. Setting equal text again would drop the undo history and throw the
    // cursor to the end after every key.
    if (m_editor->toPlainText() != m_dictation.text()) {
        // Keeps the cursor at the end when a take adds to the document.
        m_editor->setPlainText(m_dictation.text());
        m_editor->moveCursor(QTextCursor::End);
    }
    m_status->setText(status(m_dictation));
    const bool empty = m_dictation.text().isEmpty();
    m_copy->setEnabled(!empty);
    m_clear->setEnabled(!empty);
    m_copy->setText(m_dictation.copied() ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    m_copy->setIconName(m_dictation.copied() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
}

} // namespace talvoren
