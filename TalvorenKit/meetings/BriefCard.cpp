/*
 * Lays out a card about an upcoming event from the event and its brief, and paints the card's
 * rounded background itself. The constructor builds the parts once, marking labels with a "tone"
 * property and giving the tile, bullets and buttons object names. applyColours finds them again by
 * those marks and gives them the light or dark shade that dark() picks from the widget's palette.
 * It runs at the end of construction and after every palette change, so tones and names in the two
 * places must agree.
 */
#include "meetings/BriefCard.h"

#include "settings/DateStyle.h"
#include "ui/Symbols.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace talvoren {

namespace {

// The main window's palette.
const TalvColor& surface = Talv::surface;
const TalvColor& ink = Talv::ink;
const TalvColor& muted = Talv::muted;
const TalvColor& line = Talv::line;
const TalvColor& accent = Talv::talv;
const TalvColor& accentInk = Talv::talvInk;
const TalvColor& mint = Talv::mint;
const TalvColor& cta = Talv::cta;
const TalvColor& ctaInk = Talv::ctaInk;

QFont semibold(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

// A symbol on a rounded tile, or alone when the tile is clear.
class SymbolTile final : public QWidget {
public:
    SymbolTile(QString name, int size, int symbol, bool tile, QWidget* parent)
        : QWidget(parent), m_name(std::move(name)), m_symbol(symbol), m_tile(tile) {
        setFixedSize(size, size);
    }
    // Both colours are set from outside by applyColours before the first paint; fill has no effect
    // when the tile is clear.
    QColor colour;
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_tile) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        // Centres the symbol in the widget: a 16 pixel symbol in a 30 pixel tile starts 7 pixels
        // in, an 8 pixel bullet fills its whole widget.
        const QRectF box((width() - m_symbol) / 2.0, (height() - m_symbol) / 2.0, m_symbol, m_symbol);
        Symbols::paint(painter, box, m_name, colour);
    }

private:
    QString m_name;
    int m_symbol;
    bool m_tile;
};

// Plain text keeps markup characters in titles and summaries literal. The line limit works only
// through a maximum height, so longer text is cut off without an ellipsis; with a limit of one
// there is no wrapping and no height cap. The role is read back by applyColours, where anything
// but "muted" is drawn in ink.
QLabel* label(const QString& text, const QFont& font, int maxLines, QWidget* parent, const char* role) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(maxLines > 1);
    l->setTextFormat(Qt::PlainText);
    l->setProperty("tone", role);
    if (maxLines > 1) l->setMaximumHeight(QFontMetrics(font).lineSpacing() * maxLines + 2);
    return l;
}

} // namespace

QString BriefCard::when(const QDateTime& start, const QDateTime& now) {
    // Halves round away from zero, so "starting now" covers less than 90 seconds on either side of
    // the start: 89 seconds before rounds to 1, while 90 seconds before gives 2 and reads "in 2
    // min".
    const double minutes = std::round(double(now.msecsTo(start)) / 60000.0);
    if (minutes >= 2) return QStringLiteral("in %1 min").arg(qint64(minutes));
    if (minutes > -2) return QStringLiteral("starting now");
    return QStringLiteral("started %1 min ago").arg(qint64(-minutes));
}

QString BriefCard::with(const QStringList& attendees) {
    if (attendees.isEmpty()) return {};
    QString text = QStringLiteral("with ") + attendees.mid(0, 3).join(QStringLiteral(", "));
    // Three names are spelled out and the rest counted: five attendees end in "+2", exactly three
    // get no suffix.
    if (attendees.size() >= 4) text += QStringLiteral(" +%1").arg(attendees.size() - 3);
    return text;
}

// An empty start or dismiss callback leaves out its button altogether. The compact form takes its
// width from the layout around it, shows the clock time instead of a relative one and drops the
// first-meeting hint. The relative time is worked out once from now, and nothing in the card moves
// it on afterwards.
BriefCard::BriefCard(const CalendarMeeting& event, const MeetingBrief& brief, std::function<void()> start,
                     std::function<void()> dismiss, bool compact, const QDateTime& now, QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (!compact) setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* tile = new SymbolTile(QStringLiteral("calendar"), 30, 16, true, this);
    tile->setObjectName(QStringLiteral("tile"));
    header->addWidget(tile, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(event.title, ViewStyle::headline(), 2, this, "ink"));
    const QString time = compact ? DateStyle::shortTime(event.start.toLocalTime().time())
                                 : when(event.start, now);
    QStringList caption{time};
    if (const QString people = with(event.attendees); !people.isEmpty()) caption << people;
    auto* captionLabel = label(caption.join(QStringLiteral(" · ")), ViewStyle::caption(), 1, this, "muted");
    captionLabel->setObjectName(QStringLiteral("when"));
    titles->addWidget(captionLabel);
    header->addLayout(titles, 1);
    if (dismiss) {
        auto* close = new QPushButton(this);
        close->setObjectName(QStringLiteral("close"));
        close->setFlat(true);
        close->setFocusPolicy(Qt::NoFocus);
        close->setFixedSize(20, 20);
        close->setAccessibleName(QStringLiteral("Close"));
        // Only a first icon in the light shade; applyColours replaces it before the constructor
        // returns.
        close->setIcon(QIcon(Symbols::pixmap(QStringLiteral("xmark"), 12, muted.in(false), 2)));
        QObject::connect(close, &QPushButton::clicked, this, [dismiss] { dismiss(); });
        header->addWidget(close, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    if (brief.lastMeeting) {
        auto* last = new QVBoxLayout;
        last->setSpacing(3);
        last->addWidget(
            label(QStringLiteral("Last time · ") +
                      DateStyle::abbreviated(brief.lastMeeting->date.toLocalTime().date()),
                  semibold(ViewStyle::caption()), 1, this, "muted"));
        // A past meeting without a summary is still shown, by its title.
        const QString summary =
            brief.lastMeeting->summary.isEmpty() ? brief.lastMeeting->title : brief.lastMeeting->summary;
        last->addWidget(label(summary, ViewStyle::callout(), 3, this, "ink"));
        column->addLayout(last);
    }

    if (!brief.open.isEmpty()) {
        auto* open = new QVBoxLayout;
        open->setSpacing(4);
        open->addWidget(
            label(QStringLiteral("Still open"), semibold(ViewStyle::caption()), 1, this, "muted"));
        for (const MeetingBrief::Open& item : brief.open) {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* bullet = new SymbolTile(QStringLiteral("circle"), 8, 8, false, this);
            bullet->setObjectName(QStringLiteral("bullet"));
            row->addWidget(bullet, 0, Qt::AlignTop);
            // The bold owner needs rich text, so every inserted value is escaped; a "<" in a task
            // would otherwise be read as the start of a tag.
            QString text =
                QStringLiteral("<b>%1</b>: %2").arg(item.owner.toHtmlEscaped(), item.task.toHtmlEscaped());
            if (!item.due.isEmpty()) text += QStringLiteral(" (%1)").arg(item.due.toHtmlEscaped());
            // The helper makes plain-text labels, so this one is created empty and switched to
            // rich text before it gets its markup. The two-line height cap still applies.
            auto* itemLabel = label(QString(), ViewStyle::callout(), 2, this, "ink");
            itemLabel->setTextFormat(Qt::RichText);
            itemLabel->setText(text);
            row->addWidget(itemLabel, 1);
            open->addLayout(row);
        }
        column->addLayout(open);
    }

    // Appears only when both sections above were left out, so that the floating card is not just a
    // header.
    if (!brief.lastMeeting && brief.open.isEmpty() && !compact)
        column->addWidget(label(
            QStringLiteral("First meeting with them in Talvoren. Notes will be named after this event."),
            ViewStyle::callout(), 3, this, "muted"));

    if (start) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* button = new QPushButton(QStringLiteral("Take notes"), this);
        button->setObjectName(QStringLiteral("takeNotes"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        QObject::connect(button, &QPushButton::clicked, this, [start] { start(); });
        row->addWidget(button);
        column->addLayout(row);
    }
    // Has to come last: it colours the children that exist at this moment, and a part added after
    // it would wait for the next palette change.
    applyColours();
}

// Decides by the lightness of the widget's own window colour, so the painted background and the
// coloured children always follow the same test.
bool BriefCard::dark() const {
    return palette().color(QPalette::Window).lightnessF() < 0.5;
}

// Safe to run repeatedly, since it sets every colour anew. A label's new palette is announced to
// the label and not to the card, so changeEvent does not call back into here.
void BriefCard::applyColours() {
    const bool isDark = dark();
    for (QLabel* l : findChildren<QLabel*>()) {
        const bool isMuted = l->property("tone").toString() == QLatin1String("muted");
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, (isMuted ? muted : ink).in(isDark));
        l->setPalette(p);
    }
    if (auto* tile = findChild<SymbolTile*>(QStringLiteral("tile"))) {
        tile->colour = accentInk.in(isDark);
        tile->fill = mint.in(isDark);
    }
    for (SymbolTile* bullet : findChildren<SymbolTile*>(QStringLiteral("bullet")))
        bullet->colour = accent.in(isDark);
    // The close and "Take notes" buttons exist only when their callbacks were given, hence the
    // null checks.
    if (auto* close = findChild<QPushButton*>(QStringLiteral("close")))
        close->setIcon(QIcon(Symbols::pixmap(QStringLiteral("xmark"), 12, muted.in(isDark), 2)));
    if (auto* button = findChild<QPushButton*>(QStringLiteral("takeNotes"))) {
        button->setIcon(QIcon(Symbols::pixmap(QStringLiteral("record.circle"), 14, ctaInk.in(isDark), 2)));
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                           " padding: 6px 12px; font-weight: 600; }"
                           "QPushButton:pressed { background: %3; }")
                .arg(cta.in(isDark).name(), ctaInk.in(isDark).name(),
                     cta.in(isDark).darker(110).name()));
    }
    // The tiles' colours are plain fields that trigger no repaint, and the background is drawn
    // from dark() at paint time, so the whole card is scheduled for painting.
    update();
}

void BriefCard::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColours();
    QWidget::changeEvent(event);
}

void BriefCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool isDark = dark();
    QPainterPath shape;
    // The half-pixel inset keeps the one pixel outline inside the widget: at a width of 380 the
    // path runs from 0.5 to 379.5 and its stroke covers 0 to 380.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(shape, surface.in(isDark));
    painter.setPen(QPen(line.in(isDark), 1));
    painter.drawPath(shape);
}

} // namespace talvoren
