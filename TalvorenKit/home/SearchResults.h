#pragma once

#include "home/HomeRules.h"
#include "home/HomeServices.h"

#include <QTimer>
#include <QWidget>

class QVBoxLayout;

namespace talvoren {

// The dashboard's results for what a search found: matching meetings (at most 12 shown) that
// open on the Meetings page, and matching dictations (at most 30) with a Copy button. The cards
// that fill `room` points are built at once, the others a few at a time in later turns.
class SearchResults : public QWidget {
    Q_OBJECT
public:
    SearchResults(HomeRules::DashboardFinds finds, HomeContext& context, int room, QWidget* parent = nullptr);

    // The cards built so far.
    int meetingResults() const { return m_meetings; }
    int dictationResults() const { return m_dictations; }
    // Whether every card is built.
    bool isComplete() const {
        return m_meetings == m_finds.meetings.size() && m_dictations == m_finds.dictations.size();
    }

private:
    // Builds the next card, and the header above it when it is the first of its kind; its height.
    int buildNext();
    void buildMore();

    HomeContext& m_context;
    HomeRules::DashboardFinds m_finds;
    QVBoxLayout* m_column = nullptr;
    int m_meetings = 0;
    int m_dictations = 0;
    QTimer m_more;
};

} // namespace talvoren
