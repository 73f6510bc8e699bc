#pragma once

#include "settings-window/HistoryRow.h"

#include <QHash>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace talvoren {

class HistoryStripe;
class StatsRow;

// The History page: usage figures, a search field with "Clear All", and one row per dictation.
class HistoryTab : public QWidget {
    Q_OBJECT
public:
    // Asks "Delete all history?"; true for "Delete All".
    using Confirm = std::function<bool(QWidget* parent)>;

    HistoryTab(HistoryServices services, Confirm confirm = {}, QWidget* parent = nullptr);

    // The items whose text, or else app name, contains the query, ignoring case; all when empty.
    static QList<HistoryItem> filtered(const QList<HistoryItem>& items, const QString& query);

    QLineEdit* search() const { return m_search; }
    QPushButton* clearButton() const { return m_clear; }
    // The rows shown, in order.
    QList<HistoryRow*> rows() const;
    // The text shown in place of the list, empty while rows are shown.
    QString emptyText() const;
    QString error() const;
    // Whether rows the next key may show are still being built ahead of it.
    bool buildingAhead() const { return m_ahead.isActive(); }
    // What "Clear All" does after the confirmation.
    bool clearAll();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void storeChanged();
    // Shows the rows of the items the search keeps, building rows only as they scroll into view
    // and keeping each row while its item stays as it was; every row built before for the
    // screenful below the view is placed too.
    void refreshList();
    void buildMoreIfNeeded();
    // One row a turn, while the search field has focus: the rows the next key may show, for the
    // search as it reads now (from the first key on).
    void startBuildingAhead(int afterMs = 0);
    void buildAhead();
    HistoryStripe* makeStripe(const HistoryItem& item, int width);
    // filtered() over the store's items, helped by the last searches.
    QList<HistoryItem> matching(const QList<HistoryItem>& all, const QString& query);

    HistoryServices m_services;
    Confirm m_confirm;
    StatsRow* m_stats;
    QLineEdit* m_search;
    QPushButton* m_clear;
    QLabel* m_error;
    QScrollArea* m_scroll;
    QVBoxLayout* m_list;
    QLabel* m_empty;
    QHash<QUuid, HistoryStripe*> m_built;
    QList<HistoryStripe*> m_shown;
    QList<HistoryItem> m_filtered;
    qsizetype m_wanted = 0;     // how many of m_filtered get a row
    QTimer m_more;              // builds the next rows after the frame a change drew
    QTimer m_ahead;             // builds rows ahead between the keys, from the click on the search on
    qsizetype m_aheadKey = 0;   // the next key buildAhead still has rows to build for
    qsizetype m_aheadItem = 0;  // where in m_filtered it looks on for that key's items
    qsizetype m_aheadFound = 0; // how many of that key's items it has found
    // The last searches, newest first, as positions in the store's items; emptied when they change.
    QList<QPair<QString, QList<qsizetype>>> m_searches;
};

} // namespace talvoren
