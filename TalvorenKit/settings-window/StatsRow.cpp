/*
 * Turns a list of dictations into four figures and shows each on its own tile. The sums come from
 * figures(), their text from values(), and setItems() pairs that text by position with labels() to
 * build the tiles. Values and labels must therefore keep the same order and length. Tiles hold
 * finished text, so new dictations show only after another setItems().
 */
#include "settings-window/StatsRow.h"

#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace talvoren {

namespace {

class Tile : public QWidget {
public:
    Tile(const QString& value, const QString& label, QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(6, 8, 6, 8);
        column->setSpacing(2);
        m_value = new QLabel(value, this);
        QFont font = ViewStyle::title2();
        font.setWeight(QFont::DemiBold);
        m_value->setFont(font);
        m_value->setAlignment(Qt::AlignCenter);
        auto* caption = new QLabel(label, this);
        caption->setFont(ViewStyle::caption());
        caption->setAlignment(Qt::AlignCenter);
        ViewStyle::setSecondary(caption);
        column->addWidget(m_value);
        column->addWidget(caption);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QString value() const { return m_value->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(path, ViewStyle::secondary(this, 0.10 / ViewStyle::secondaryStrength));
    }

private:
    QLabel* m_value;
};

} // namespace

// Durations are in seconds. 600 words in 300 seconds give 5 minutes and 120 words per minute;
// typing them would take 600 / 40 = 15 minutes, so 10 are saved.
StatsRow::Figures StatsRow::figures(const QList<HistoryItem>& items) {
    Figures f;
    double seconds = 0;
    for (const HistoryItem& item : items) {
        f.words += item.wordCount();
        seconds += item.duration;
    }
    f.minutes = seconds / 60;
    // With no items, or none with a duration, the rate stays 0 instead of dividing by zero.
    f.wordsPerMinute = f.minutes > 0 ? double(f.words) / f.minutes : 0;
    // Speech slower than typing counts as nothing saved: 100 words in 5 minutes would give 2.5 -
    // 5, which becomes 0.
    f.minutesSaved = std::max(0.0, double(f.words) / 40 - f.minutes);
    f.dictations = items.size();
    return f;
}

// Rates and minutes are rounded down and a missing rate is a dash. 59.9 saved minutes read “59
// min”, while 90 read “1.5 h”. Only the word count follows the locale.
QStringList StatsRow::values(const Figures& f, const QLocale& locale) {
    const QString rate =
        f.wordsPerMinute > 0 ? QString::number(qint64(std::floor(f.wordsPerMinute))) : QStringLiteral("–");
    const QString saved = f.minutesSaved >= 60
                              ? QString::asprintf("%.1f h", f.minutesSaved / 60)
                              : QStringLiteral("%1 min").arg(qint64(std::floor(f.minutesSaved)));
    return {locale.toString(f.words), rate, saved, QString::number(f.dictations)};
}

QStringList StatsRow::labels() {
    return {QStringLiteral("words dictated"), QStringLiteral("words / min"),
            QStringLiteral("saved vs typing"), QStringLiteral("dictations")};
}

StatsRow::StatsRow(const QList<HistoryItem>& items, QWidget* parent) : QWidget(parent) {
    m_tiles = new QHBoxLayout(this);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setSpacing(10);
    setItems(items);
}

void StatsRow::setItems(const QList<HistoryItem>& items) {
    // takeAt() gives up the item but leaves its widget alive, so both are deleted here. The first
    // call, from the constructor, finds an empty layout.
    while (QLayoutItem* item = m_tiles->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList shown = values(figures(items));
    const QStringList names = labels();
    for (int i = 0; i < shown.size(); ++i)
        m_tiles->addWidget(new Tile(shown[i], names[i], this));
}

QStringList StatsRow::shownValues() const {
    QStringList shown;
    // The cast holds because setItems() puts nothing but tiles into this layout.
    for (int i = 0; i < m_tiles->count(); ++i)
        shown << static_cast<Tile*>(m_tiles->itemAt(i)->widget())->value();
    return shown;
}

} // namespace talvoren
