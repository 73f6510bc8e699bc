#pragma once

#include "indicator/CaptionInsight.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QTextLayout;

namespace talvoren {

class PillModel;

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
class CaptionsCard : public QWidget {
    Q_OBJECT

public:
    static constexpr double width = 460;
    static constexpr double margin = 24; // room for the shadow

    CaptionsCard(PillModel& model, QWidget* parent = nullptr);

    void setAccent(const QColor& accent);
    void setScale(double scale);
    void setOpacity(double opacity);
    // The card's own size in points.
    QSizeF contentSize() const;
    QSize sizeHint() const override;

    QString header() const;
    // The chips shown, in order, with whether each is strong.
    QList<QPair<QString, bool>> chips() const;
    // What the content shows: the final text, the notice, the caption or the placeholder.
    enum class Content { finalText, notice, caption, placeholder };
    Content content() const;
    static QString notice();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double layoutContent(QTextLayout& layout, double textWidth) const;

    PillModel& m_model;
    QColor m_accent;
    double m_scale = 1;
    double m_opacity = 1;
};

} // namespace talvoren
