#pragma once

#include "settings/HistoryStore.h"

#include <QList>
#include <QLocale>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;

namespace talvoren {

// Four tiles of usage figures over a list of dictations: words, words per minute, time saved
// against typing at 40 words per minute, and the number of dictations.
class StatsRow : public QWidget {
public:
    struct Figures {
        qint64 words = 0;
        double minutes = 0;
        double wordsPerMinute = 0;
        double minutesSaved = 0;
        qsizetype dictations = 0;
    };
    static Figures figures(const QList<HistoryItem>& items);
    // The four tile values, in tile order.
    static QStringList values(const Figures& figures, const QLocale& locale = QLocale());
    static QStringList labels();

    explicit StatsRow(const QList<HistoryItem>& items, QWidget* parent = nullptr);
    void setItems(const QList<HistoryItem>& items);
    QStringList shownValues() const;

private:
    QHBoxLayout* m_tiles;
};

} // namespace talvoren
