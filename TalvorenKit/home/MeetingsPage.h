#pragma once

#include "home/HomeServices.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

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
    QList<MeetingCard*> cards() const;
    // What the right pane shows: "ask", "commitments", "meeting:<id>" or "empty".
    QString paneKind() const { return m_paneKind; }

private:
    void rebuildList();
    void rebuildPane();
    void storeChanged();

    HomeContext& m_context;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_listHost = nullptr;
    QList<QPointer<MeetingCard>> m_cards;
    TalvCard* m_pane = nullptr;
    QPointer<QWidget> m_paneContent;
    QString m_paneKind;
    std::optional<QString> m_firstId;
};

} // namespace talvoren
