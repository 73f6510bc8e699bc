#pragma once

#include "indicator/CaptionInsight.h"
#include "indicator/IndicatorView.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QTextLayout;

namespace talvoren {

// The live caption's words, fillers and taken-back words struck through, newest words kept.
namespace CaptionText {

inline constexpr int keptWords = 48;
inline constexpr int maxLines = 3;

// One entry per word: whether it is struck through.
QList<bool> marks(const QStringList& words);
// The words shown: the last 48, and whether the "… " prefix leads them.
QStringList keptWordsOf(const QString& text, bool* truncated = nullptr);

} // namespace CaptionText

// The dark card, 460 points wide, with the target app, the insight chips and the live words;
// after the take, the finished text.
class CaptionsCard : public IndicatorView {
    Q_OBJECT

public:
    static constexpr double width = 460;

    CaptionsCard(PillModel& model, FrameClock& clock, QWidget* parent = nullptr);

    void setAccent(const QColor& accent);
    QSizeF contentSize() const override;
    bool animating() const override { return false; }

    QString header() const;
    // The chips shown, in order, with whether each is strong.
    QList<QPair<QString, bool>> chips() const;
    // What the content shows: the final text, the notice, the caption or the placeholder.
    enum class Content { finalText, notice, caption, placeholder };
    Content content() const;
    static QString notice();

protected:
    void paintContent(QPainter& painter) override;

private:
    double layoutContent(QTextLayout& layout, double textWidth) const;
    QSizeF measure() const;
    void paintCard(QPainter& painter) const;

    QColor m_accent;
    quint64 m_revision = 0;
    mutable quint64 m_sizeRevision = ~quint64(0);
    mutable QSizeF m_size;
};

} // namespace talvoren
