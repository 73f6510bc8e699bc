/*
 * Lists the people in the voice store and lets the user remove them. The store is the source of
 * truth: the forget methods write a changed book to it and save, without touching the rows, and
 * rebuild() redraws the whole list when the store signals bookChanged. m_shown keeps the names in
 * the order of the rows.
 */
#include "settings-window/RememberedVoices.h"

#include "settings-window/SettingsForm.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace talvoren {

RememberedVoices::RememberedVoices(VoiceStore& voices, QWidget* parent) : QWidget(parent), m_voices(voices) {
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    connect(&m_voices, &VoiceStore::bookChanged, this, &RememberedVoices::rebuild);
    rebuild();
}

// Upper case sorts before lower case, so "Zoe" comes before "anna". People with equal names keep
// their stored order.
QList<VoiceBook::Person> RememberedVoices::displayOrder(const QList<VoiceBook::Person>& people) {
    QList<VoiceBook::Person> sorted = people;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const VoiceBook::Person& a, const VoiceBook::Person& b) { return a.name < b.name; });
    return sorted;
}

// Only exactly 1 takes the singular; 0 gives "· 0 meetings".
QString RememberedVoices::meetingCount(qint64 meetings) {
    return QStringLiteral("· %1 meeting%2")
        .arg(meetings)
        .arg(meetings == 1 ? QString() : QStringLiteral("s"));
}

// Works on a copy of the book and hands it back whole. Forgetting "Anna" also removes "anna", even
// though the two have rows of their own.
void RememberedVoices::forget(const QString& name) {
    VoiceBook book = m_voices.book();
    book.people.removeIf([&](const VoiceBook::Person& p) { return p.name.toLower() == name.toLower(); });
    m_voices.setBook(book);
    m_voices.save();
}

void RememberedVoices::forgetAll() {
    m_voices.setBook(VoiceBook{});
    m_voices.save();
}

QStringList RememberedVoices::shownNames() const {
    return m_shown;
}

// Starts from nothing each time, so rows and m_shown must be cleared together. An empty book shows
// a hint and returns early, which leaves out the "Forget all voices" button.
void RememberedVoices::rebuild() {
    SettingsForm::clear(m_rows);
    m_shown.clear();
    const QList<VoiceBook::Person> people = displayOrder(m_voices.book().people);
    if (people.isEmpty()) {
        QLabel* empty = SettingsKit::note(
            QStringLiteral("No voices yet. Rename a speaker in any meeting to teach Talvoren their voice."));
        empty->setFont(ViewStyle::callout());
        m_rows->addWidget(empty);
        return;
    }
    for (const VoiceBook::Person& person : people) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new Symbols::View(QStringLiteral("person.wave.2"), 14, this));
        line->addWidget(new QLabel(person.name, this));
        QLabel* count = SettingsKit::note(meetingCount(person.meetings));
        count->setFont(ViewStyle::callout());
        line->addWidget(count);
        line->addStretch(1);
        QPushButton* forgetButton = SettingsForm::linkButton(QStringLiteral("Forget"), this);
        // The handler needs its own copy of the name, as the sorted list ends with this call.
        const QString name = person.name;
        connect(forgetButton, &QPushButton::clicked, this, [this, name] { forget(name); });
        line->addWidget(forgetButton);
        m_rows->addLayout(line);
        m_shown << person.name;
    }
    auto* all = new QPushButton(QStringLiteral("Forget all voices"), this);
    QPalette p = all->palette();
    p.setColor(QPalette::ButtonText, ViewStyle::buttonInk(all, ViewStyle::red()));
    all->setPalette(p);
    connect(all, &QPushButton::clicked, this, &RememberedVoices::forgetAll);
    m_rows->addWidget(all, 0, Qt::AlignLeft);
}

} // namespace talvoren
