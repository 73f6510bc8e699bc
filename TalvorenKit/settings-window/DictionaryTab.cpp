/*
 * Keeps two lists of words in AppSettings and shows them: names gathered by an import and words
 * typed by the user. Actions on the page write to the settings, and the settings' change signals
 * call refreshNames or refreshChips, which redraw from the stored lists, so a change made
 * elsewhere shows too. An import runs the harvest on a worker thread and comes back through a
 * future watcher on the tab's own thread; m_importing and m_note hold its progress and outcome,
 * outside the settings.
 */
#include "settings-window/DictionaryTab.h"

#include "settings-window/SettingsForm.h"
#include "settings/AppSettings.h"
#include "ui/FlowLayout.h"
#include "ui/Layouts.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QtConcurrent>

namespace talvoren {

namespace {

// A word on a capsule with a small button that removes it.
class Chip : public QWidget {
public:
    Chip(const QString& word, std::function<void()> remove, QWidget* parent) : QWidget(parent), m_word(word) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(10, 5, 10, 5);
        line->setSpacing(4);
        line->addWidget(new QLabel(word, this));
        auto* close = new QToolButton(this);
        close->setAutoRaise(true);
        close->setIcon(Symbols::pixmap(QStringLiteral("xmark"), 9, ViewStyle::secondary(this)));
        close->setIconSize(QSize(9, 9));
        close->setFixedSize(14, 14);
        close->setAccessibleName(QStringLiteral("Remove %1").arg(word));
        connect(close, &QToolButton::clicked, this, std::move(remove));
        line->addWidget(close);
        // Fixed both ways, so a layout keeps the chip at its size hint instead of stretching the
        // capsule.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString word() const { return m_word; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // A radius of half the height turns the short sides into half circles: a chip 24 pixels
        // high gets a radius of 12.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(capsule, ViewStyle::secondary(this, 0.15 / ViewStyle::secondaryStrength));
    }

private:
    QString m_word;
};

} // namespace

DictionaryTab::DictionaryTab(AppSettings& settings, Harvest harvest, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_harvest(std::move(harvest)) {
    SettingsKit::Form* page = SettingsForm::page(this);

    auto* names = SettingsForm::section(page, QStringLiteral("Names"), QString());
    auto* namesLine = new QHBoxLayout;
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    m_namesTitle = new QLabel;
    text->addWidget(m_namesTitle);
    // Both in caption size, below the title.
    QLabel* about = SettingsKit::note(QStringLiteral("Talvoren reads names from your Contacts and the people "
                                                     "in your recent meetings, and uses them as spelling "
                                                     "hints. They stay on this computer."));
    about->setObjectName(QStringLiteral("namesAbout"));
    about->setFont(ViewStyle::caption());
    text->addWidget(about);
    m_noteLabel = SettingsKit::note(QString());
    m_noteLabel->setObjectName(QStringLiteral("namesNote"));
    m_noteLabel->setFont(ViewStyle::caption());
    text->addWidget(m_noteLabel);
    namesLine->addLayout(text, 1);
    m_clearNames = new QPushButton(QStringLiteral("Clear"));
    m_import = new QPushButton;
    namesLine->addWidget(m_clearNames);
    namesLine->addWidget(m_import);
    names->addRow(SettingsForm::row(namesLine));
    connect(m_clearNames, &QPushButton::clicked, this, [this] { m_settings.setKnownNames({}); });
    connect(m_import, &QPushButton::clicked, this, &DictionaryTab::importNames);
    connect(&settings, &AppSettings::knownNamesChanged, this, &DictionaryTab::refreshNames);

    auto* words = SettingsForm::section(
        page, QStringLiteral("Dictionary"),
        QStringLiteral(
            "Words here are passed to the speech model and the cleanup model, so they're spelled exactly "
            "as written."));
    auto* entryLine = new QHBoxLayout;
    m_entry = new QLineEdit;
    m_entry->setPlaceholderText(QStringLiteral("Add a name, brand or term (e.g. Siobhan, Kubernetes)"));
    m_entry->setAccessibleName(QStringLiteral("New word"));
    m_add = new QPushButton(QStringLiteral("Add"));
    entryLine->addWidget(m_entry, 1);
    entryLine->addWidget(m_add);
    words->addRow(SettingsForm::row(entryLine));
    m_chips = new QWidget;
    m_flow = new FlowLayout(6, m_chips);
    m_flow->setContentsMargins(0, 4, 0, 4);
    words->addRow(m_chips);
    m_noWords = SettingsKit::note(
        QStringLiteral("No words yet. Talvoren also learns words you correct after dictating."));
    words->addRow(m_noWords);

    // Add is enabled once the entry holds something besides spaces and tabs. Return is connected
    // straight to addWords and does not pass this check.
    const auto gate = [this] {
        QString blank = m_entry->text();
        blank.remove(u' ').remove(u'\t');
        m_add->setEnabled(!blank.isEmpty());
    };
    connect(m_entry, &QLineEdit::textChanged, this, gate);
    connect(m_entry, &QLineEdit::returnPressed, this, &DictionaryTab::addWords);
    connect(m_add, &QPushButton::clicked, this, &DictionaryTab::addWords);
    connect(&settings, &AppSettings::dictionaryChanged, this, &DictionaryTab::refreshChips);
    // The signals report later changes, so the first state of the button, the names and the chips
    // is set by hand.
    gate();
    refreshNames();
    refreshChips();
}

void DictionaryTab::addWords() {
    // Pieces go to learn untrimmed: "Siobhan, Kubernetes" gives "Siobhan" and " Kubernetes", the
    // second with its leading space. Clearing the entry afterwards emits textChanged, which
    // disables Add again.
    for (const QString& piece : m_entry->text().split(u','))
        m_settings.learn(piece);
    m_entry->clear();
}

void DictionaryTab::removeWord(const QString& word) {
    QStringList list = m_settings.dictionary();
    // Takes out every exact match, case included. The chips follow through dictionaryChanged, not
    // from here.
    list.removeAll(word);
    m_settings.setDictionary(list);
}

void DictionaryTab::importNames() {
    // One import at a time: a second call returns without effect until the first one's handler has
    // cleared the flag.
    if (m_importing) return;
    m_importing = true;
    // Shows "Reading…" and disables the button before the worker starts.
    refreshNames();
    // Owned by the tab, so closing the page drops the handler with it, while the worker runs on to
    // its end.
    auto* watcher = new QFutureWatcher<NameBook::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // The result is copied out first. The watcher is emitting this very signal, hence
        // deleteLater and not delete.
        const NameBook::Result result = watcher->result();
        watcher->deleteLater();
        // An import that finds nothing leaves the earlier names in place. The change signal
        // redraws the page here while m_importing is still true, so the refreshNames below is what
        // shows the final note and button.
        if (!result.names.isEmpty()) m_settings.setKnownNames(result.names);
        m_note = result.note.value_or(QStringLiteral("Added %1 names.").arg(result.names.size()));
        // Cleared before importFinished goes out, so a listener may start another import at once.
        m_importing = false;
        refreshNames();
        Q_EMIT importFinished();
    });
    // Set after the connection, so that even a harvest that ends at once is reported. The run gets
    // its own copy of m_harvest and does not reach into the tab.
    watcher->setFuture(QtConcurrent::run(m_harvest));
}

void DictionaryTab::refreshNames() {
    const qsizetype count = m_settings.knownNames().size();
    m_namesTitle->setText(count == 0 ? QStringLiteral("Spell the people you know correctly")
                                     : QStringLiteral("%1 names from Contacts and Calendar").arg(count));
    m_noteLabel->setText(m_note.value_or(QString()));
    m_noteLabel->setVisible(m_note.has_value());
    m_clearNames->setVisible(count > 0);
    // A running import takes precedence over the count: with 12 names stored the button says
    // "Reading…" meanwhile and "Refresh" afterwards.
    m_import->setText(m_importing ? QStringLiteral("Reading…")
                      : count > 0 ? QStringLiteral("Refresh")
                                  : QStringLiteral("Import names"));
    m_import->setEnabled(!m_importing);
}

void DictionaryTab::refreshChips() {
    clearLayout(m_flow);
    const QStringList words = m_settings.dictionary();
    for (const QString& word : words)
        m_flow->addWidget(new Chip(
            word, [this, word] { removeWord(word); }, m_chips));
    m_chips->setVisible(!words.isEmpty());
    m_noWords->setVisible(words.isEmpty());
}

QStringList DictionaryTab::chips() const {
    QStringList shown;
    // The cast is unchecked and holds because refreshChips puts nothing but Chip widgets into this
    // layout. Anything else added to it would break this loop.
    for (int i = 0; i < m_flow->count(); ++i)
        shown << static_cast<Chip*>(m_flow->itemAt(i)->widget())->word();
    return shown;
}

QString DictionaryTab::namesTitle() const {
    return m_namesTitle->text();
}

QString DictionaryTab::importNote() const {
    return m_note.value_or(QString());
}

} // namespace talvoren
