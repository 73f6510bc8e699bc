#pragma once

#include "home/HomeServices.h"

#include <QWidget>

namespace talvoren {

// The dashboard's results for a search text: matching meetings (at most 12 shown) that open on
// the Meetings page, and matching dictations (at most 30) with a Copy button.
class SearchResults : public QWidget {
    Q_OBJECT
public:
    SearchResults(const QString& query, HomeContext& context, QWidget* parent = nullptr);

    int meetingResults() const { return m_meetings; }
    int dictationResults() const { return m_dictations; }

private:
    HomeContext& m_context;
    int m_meetings = 0;
    int m_dictations = 0;
};

} // namespace talvoren
