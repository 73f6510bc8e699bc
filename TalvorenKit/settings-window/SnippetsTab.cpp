/*
 * Shows the stored snippets as a column of editable rows and writes each change straight back to
 * the settings. Adding, removing and editing each take a copy of the whole list, alter it and
 * store it, without touching the widgets. The widgets follow through the settings' change signal,
 * which runs sync(): it updates the rows in place while the ids and their order stay the same, and
 * builds them anew otherwise. The ids last built are kept for that comparison, so they must always
 * describe the rows in the layout.
 */
#include "settings-window/SnippetsTab.h"

#include "settings-window/SettingsForm.h"
#include "settings/AppSettings.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>

#include <algorithm>

namespace talvoren {

namespace {

// One snippet: its trigger with a delete button over its expansion, which grows to six lines.
class SnippetEditor : public QWidget {
public:
    SnippetEditor(const Snippet& snippet, QWidget* parent) : QWidget(parent), id(snippet.id) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(6);
        auto* top = new QHBoxLayout;
        trigger = new QLineEdit(snippet.trigger, this);
        trigger->setPlaceholderText(QStringLiteral("Say… (e.g. my calendar link)"));
        trigger->setAccessibleName(QStringLiteral("Trigger"));
        top->addWidget(trigger, 1);
        remove = new QToolButton(this);
        remove->setAutoRaise(true);
        remove->setIcon(Symbols::pixmap(QStringLiteral("trash"), 14, ViewStyle::secondary(this)));
        remove->setAccessibleName(QStringLiteral("Delete snippet"));
        top->addWidget(remove);
        column->addLayout(top);
        expansion = new QPlainTextEdit(snippet.expansion, this);
        expansion->setPlaceholderText(QStringLiteral("…to insert"));
        expansion->setAccessibleName(QStringLiteral("Expansion"));
        column->addWidget(expansion);
        SettingsForm::growBetween(expansion, 1, 6);
    }
    // Takes a snippet, and so hides QWidget::show() for callers that hold a SnippetEditor pointer.
    void show(const Snippet& snippet) {
        // Only what changed elsewhere (sync), so typing here keeps its cursor.
        if (trigger->text() != snippet.trigger) trigger->setText(snippet.trigger);
        // setPlainText() moves the cursor to the start and drops the undo history, so it must not
        // run when the text that comes back is the one just typed.
        if (expansion->toPlainText() != snippet.expansion) expansion->setPlainText(snippet.expansion);
    }

    QUuid id;
    QLineEdit* trigger;
    QToolButton* remove;
    QPlainTextEdit* expansion;
};

} // namespace

SnippetsTab::SnippetsTab(AppSettings& settings, QWidget* parent) : QWidget(parent), m_settings(settings) {
    SettingsKit::Form* page = SettingsForm::page(this);
    auto* section = SettingsForm::section(
        page, QStringLiteral("Snippets"),
        QStringLiteral(
            "Say a trigger phrase on its own, or inside a sentence, and Talvoren inserts the saved text "
            "instead. Variables: {date}, {time}, {day}, {tomorrow}, {clipboard}."));
    auto* holder = new QWidget;
    m_rows = new QVBoxLayout(holder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    section->addRow(holder);
    auto* add = new QPushButton(QStringLiteral("Add snippet"));
    add->setIcon(Symbols::pixmap(QStringLiteral("plus"), 12, ViewStyle::primary(this)));
    auto* addLine = new QHBoxLayout;
    addLine->addWidget(add);
    addLine->addStretch(1);
    section->addRow(SettingsForm::row(addLine));
    connect(add, &QPushButton::clicked, this, &SnippetsTab::addSnippet);
    connect(&settings, &AppSettings::snippetsChanged, this, &SnippetsTab::sync);
    // Fills the page for the first time, which needs m_rows in place. With no snippets both id
    // lists are empty and nothing is built.
    sync();
}

void SnippetsTab::addSnippet() {
    QList<Snippet> list = m_settings.snippets();
    list.append(Snippet{});
    m_settings.setSnippets(list);
}

void SnippetsTab::removeSnippet(const QUuid& id) {
    QList<Snippet> list = m_settings.snippets();
    list.removeIf([&](const Snippet& s) { return s.id == id; });
    m_settings.setSnippets(list);
}

// Looks the snippet up by id in a fresh copy of the list, so a row stays tied to its snippet
// wherever that now stands. If the id is gone, the list is stored as it was.
void SnippetsTab::edit(const QUuid& id, const std::function<void(Snippet&)>& change) {
    QList<Snippet> list = m_settings.snippets();
    for (Snippet& s : list)
        if (s.id == id) change(s);
    m_settings.setSnippets(list);
}

void SnippetsTab::sync() {
    const QList<Snippet> list = m_settings.snippets();
    QList<QUuid> ids;
    for (const Snippet& s : list)
        ids << s.id;
    // Order counts as well: rows [A, B] against a list [B, A] are rebuilt. Equal lists mean that
    // row i edits list[i], which the index and the cast below rely on.
    if (ids == m_shown) {
        for (int i = 0; i < list.size(); ++i)
            static_cast<SnippetEditor*>(m_rows->itemAt(i)->widget())->show(list[i]);
        return;
    }
    // The rows changed: build them anew.
    SettingsForm::clear(m_rows);
    m_shown = ids;
    for (const Snippet& snippet : list) {
        auto* editor = new SnippetEditor(snippet, this);
        // Copied for the handlers below, because the list is gone by the time they run.
        const QUuid id = snippet.id;
        // textEdited comes from typing and not from setText(), so a trigger filled in by show() is
        // not stored a second time.
        connect(editor->trigger, &QLineEdit::textEdited, this,
                [this, id](const QString& text) { edit(id, [&](Snippet& s) { s.trigger = text; }); });
        // textChanged also fires when the program sets the text. The editor was filled in its
        // constructor, before this connection, so building a row stores nothing.
        connect(editor->expansion, &QPlainTextEdit::textChanged, this, [this, id, editor] {
            const QString text = editor->expansion->toPlainText();
            edit(id, [&](Snippet& s) { s.expansion = text; });
        });
        connect(editor->remove, &QToolButton::clicked, this, [this, id] { removeSnippet(id); });
        m_rows->addWidget(editor);
    }
}

QList<QWidget*> SnippetsTab::rows() const {
    QList<QWidget*> shown;
    for (int i = 0; i < m_rows->count(); ++i)
        shown << m_rows->itemAt(i)->widget();
    return shown;
}

} // namespace talvoren
