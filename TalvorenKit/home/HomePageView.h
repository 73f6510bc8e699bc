#pragma once

#include "home/HomeRules.h"
#include "home/HomeServices.h"
#include "ui/Motion.h"

#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace talvoren {

class NextMeetingCard;
class SearchResults;

// The dashboard, the home page: a greeting, one search field over every dictation and meeting,
// and below it the search results or the overview (next meeting, the week's figures, recent
// meetings and dictations). It changes nothing in the stores and leaves only through the router.
class HomePageView : public QWidget {
    Q_OBJECT
public:
    explicit HomePageView(HomeContext& context, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QString greeting() const;
    qint64 weekWords() const;
    // Whether the results replace the overview now.
    bool showsResults() const { return m_showsResults; }
    // Whether a search is still being worked out (the results shown are of an earlier text).
    bool isSearching() const { return m_pending; }
    // The header and the week's figures fading in and sliding up when the page first shows.
    const Transition& appearance() const { return m_appear; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void storesChanged();
    void showFinds(const HomeRules::DashboardFinds& finds);
    void addOverview();
    void appearing(QWidget* view, qreal rise);
    void reflowMeetings();

    HomeContext& m_context;
    QLineEdit* m_search = nullptr;
    QPushButton* m_clear = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_below = nullptr;
    QWidget* m_belowHost = nullptr;
    bool m_showsResults = false;
    // The overview, hidden while results show, and built again when the stores changed.
    QPointer<QWidget> m_overview;
    bool m_overviewStale = false;
    SearchResults* m_results = nullptr;
    bool m_pending = false; // a search asked for whose results are not shown yet
    Transition m_appear{Transition::Curve::spring, 0.6, 0.85};
    bool m_appeared = false;
    // The figures the tiles last showed, so a change counts up from them.
    QList<qint64> m_figures;
    QGridLayout* m_grid = nullptr;
    QList<QWidget*> m_cards;
    int m_columns = 0;
};

} // namespace talvoren
