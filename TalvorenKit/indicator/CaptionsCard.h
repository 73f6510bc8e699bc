#pragma once

#include "indicator/CaptionInsight.h"
#include "indicator/IndicatorPaint.h"
#include "indicator/IndicatorView.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <optional>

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

    // A chip or the finished text comes and goes along a critically damped spring of this response.
    static constexpr double enterResponse = 0.25;
    // Settled within a thousandth by then.
    static constexpr double enterSeconds = 0.28;

    CaptionsCard(PillModel& model, FrameClock& clock, QWidget* parent = nullptr, bool reduceMotion = false);
    ~CaptionsCard() override;

    void setAccent(const QColor& accent);
    QSizeF contentSize() const override;
    // Only while a chip or the finished text comes or goes (and for one frame after, to draw it
    // settled).
    bool animating() const override;
    // How far the chip `text` (or the finished text, for an empty `text`) is in: 1 settled, down
    // to 0 while it goes. A chip whose words change (2 fillers after 1 filler) stays one chip: its
    // new words come in as the old ones go.
    double entered(const QString& text) const;

    QString header() const;
    // The chips of the model's state, in order, with whether each is strong.
    QList<QPair<QString, bool>> chips() const;
    // The chips drawn: those of `chips()` and, at their former places, those still going.
    QList<QPair<QString, bool>> drawnChips() const;
    // Where each drawn chip's capsule lies in the card, in the order of `drawnChips()`.
    QList<QRectF> chipFrames() const;
    // What the content shows: the final text, the notice, the caption or the placeholder.
    enum class Content { finalText, notice, caption, placeholder };
    Content content() const;
    // The live words as the card shows them.
    QString caption() const;
    // Whether each word of `caption()` after the cut's "… " is struck through.
    QList<bool> captionMarks() const;
    static QString notice();

    // Times the card's drawing was made afresh, and whether it holds one (for tests and the
    // benchmark).
    quint64 drawings() const;
    bool holdsDrawing() const;

protected:
    void paintContent(QPainter& painter) override;
    void hideEvent(QHideEvent* event) override;

private:
    double layoutContent(QTextLayout& layout, double textWidth) const;
    // The live words as shown: cut at the front to three lines, fillers struck through, laid out
    // once for measuring and drawing with the glyphs kept.
    struct Caption {
        QString live;
        double width = 0;
        QString text;
        QList<bool> marked;
        std::shared_ptr<QTextLayout> layout;
        double height = 0;
    };
    const Caption& captionCut(double textWidth) const;
    static QRectF layerArea(const QRectF& box);
    static void paintGround(QPainter& painter, const QRectF& box);
    QString groundKey() const;
    QSizeF measure() const;
    double headerHeight() const;
    void paintBody(QPainter& painter) const;
    void paintTop(QPainter& painter) const;

    // Notes when chips and the finished text come and go; what is there when the card is built
    // shows as it is.
    void followEntrances();
    double enteredSince(const QDateTime& since) const;
    // The chips of the model's state with their kinds: fillers, correction, language, structure.
    struct Chip {
        QString kind;
        QString text;
        bool strong = false;
    };
    QList<Chip> placedChips() const;
    // The chips drawn, going ones at their former places, and how wide each is drawn now.
    QList<Chip> drawn() const;
    double drawnWidth(const Chip& chip) const;
    // The finished text while it fades out after the model dropped it.
    std::optional<QString> leavingFinal() const;

    QColor m_accent;
    // When each kind of chip shown came in (null: shown as it is), and the finished text.
    QHash<QString, QDateTime> m_chipSince;
    // A chip whose words changed: the words going and since when.
    struct Change {
        QString text;
        bool strong = false;
        QDateTime since;
    };
    QHash<QString, Change> m_chipChanges;
    std::optional<QDateTime> m_finalSince;
    bool m_finalShown = false;
    // Chips going, with their former places, and the finished text going.
    struct Leaving {
        QString kind;
        QString text;
        bool strong = false;
        qsizetype place = 0;
        QDateTime since;
    };
    QList<Leaving> m_chipsLeaving;
    QList<Chip> m_lastChips;
    std::optional<Leaving> m_finalLeaving;
    std::optional<QString> m_lastFinal;
    mutable bool m_sizeLeaving = false;
    bool m_followed = false;
    quint64 m_revision = 0;
    mutable quint64 m_sizeRevision = ~quint64(0);
    mutable QSizeF m_size;
    mutable std::optional<Caption> m_caption;
    // The card's drawing, and its words alone while a chip moves, for the frames that copy it.
    IndicatorPaint::Layer m_drawing;
    IndicatorPaint::Layer m_wordsDrawing;
};

} // namespace talvoren
