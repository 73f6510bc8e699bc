#pragma once

#include "home/HomeServices.h"
#include "meetings/Meeting.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

class QLabel;

namespace talvoren {

class MeetingCard;
class TalvCard;

// The Meetings page: title, search, quick links and every meeting as a card on the left; the
// selected meeting, the chat over all meetings or the commitments list on the right. The
// selection lives in the router; the page owns only its search text.
class MeetingsPage : public QWidget {
    Q_OBJECT
public:
    explicit MeetingsPage(HomeContext& context, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    // The cards shown, in order. The list builds them as they scroll into view, a screenful or
    // so at a time, and keeps a card while its meeting stays as it was.
    QList<MeetingCard*> cards() const;
    // How many meetings the search keeps, whether or not their cards are built yet.
    qsizetype matchCount() const { return m_filtered.size(); }
    // What the right pane shows: "ask", "commitments", "meeting:<id>" or "empty".
    QString paneKind() const { return m_paneKind; }

protected:
    void showEvent(QShowEvent* event) override;
    // While the pane shows the meeting being recorded, Tab goes from the search and links into
    // its live card, then down the list: what the user looks at first comes first.
    bool focusNextPrevChild(bool next) override;

private:
    void rebuildList();
    void rebuildPane();
    void storeChanged();
    void searchChanged();
    // Sets m_meetings and starts working out their search keys off the main thread.
    void takeMeetings(const QList<Meeting>& meetings);
    // Builds the next cards when the list is scrolled near its end or does not fill its view.
    void buildMoreIfNeeded();
    // Whether the pane shows a meeting that is recording.
    bool paneIsLive() const;
    // The page's Tab stops in the order Tab takes them; orderTabs sets the window's chain to it.
    QList<QWidget*> tabStops() const;
    void orderTabs();
    // The positions in m_meetings of the meetings whose title or notes hold `query`.
    QList<qsizetype> filter(const QString& query);

    struct Built {
        QPointer<MeetingCard> card;
        Meeting meeting;
    };

    HomeContext& m_context;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_listHost = nullptr;
    QWidget* m_sample = nullptr;
    QLabel* m_noMatch = nullptr;
    QLabel* m_sampleMessage = nullptr; // why the samples did not all land
    QList<QPointer<MeetingCard>> m_cards;
    QHash<QString, Built> m_built;
    // What the search reads of a meeting: its title case-folded (UTF-8), and its notes, the store's
    // own bytes when folding would change only their capitals A to Z (read as small letters as
    // they are searched), else case-folded.
    struct SearchText {
        QByteArray title;
        QByteArray notes;
        bool notesAsStored = false;
    };
    // The store's meetings as last seen, and what the search reads of each, worked out in the
    // background as soon as the list changes.
    QList<Meeting> m_meetings;
    QList<SearchText> m_keys;
    QFuture<QList<SearchText>> m_keysToBe;
    QList<qsizetype> m_filtered;
    qsizetype m_wanted = 0; // how many of m_filtered get a card
    QTimer m_more;          // builds the next cards after the frame a change drew
    // The last searches over m_meetings, newest first, so typing on or back is quick; emptied
    // when the store changes.
    QList<QPair<QString, QList<qsizetype>>> m_searches;
    TalvCard* m_pane = nullptr;
    QPointer<QWidget> m_paneContent;
    QString m_paneKind;
    bool m_tabsReordered = false;
    std::optional<QString> m_firstId;
};

} // namespace talvoren
