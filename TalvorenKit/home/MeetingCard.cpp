/*
 * Builds the contents of a meeting card from small widgets that paint themselves, and paints a
 * pill-shaped link in the same manner. A card is filled once, in its constructor, from one
 * meeting, so a changed meeting needs a new card. A label with a line limit does its own wrapping:
 * its height and its painting both take their lines from one small cache, so what is measured is
 * what is drawn. Labels follow light and dark through palette changes. The chip and the link fix
 * their size from their text when built, so their font has to be set before that.
 */
#include "home/MeetingCard.h"

#include "home/HomeRules.h"
#include "ui/AccessibleRoles.h"
#include "ui/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace talvoren {

TalvLabel::TalvLabel(const QString& text, TalvColor color, const QFont& font, QWidget* parent)
    : QLabel(parent), m_color(color) {
    // Titles, snippets and names come from outside: shown as typed.
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(font);
    recolour();
}

void TalvLabel::setTalvColor(TalvColor color) {
    m_color = color;
    recolour();
}

// The limit is not part of what lines() checks, so the kept wraps must be dropped here or the old
// number of lines would go on showing. Zero or less hands measuring and drawing back to QLabel,
// though word wrap stays on.
void TalvLabel::setMaxLines(int lines) {
    m_maxLines = lines;
    m_wraps.clear();
    setWordWrap(true);
    updateGeometry();
}

// Each pass takes one line off the front of `rest`. Empty text or a `maxLines` of zero gives an
// empty list.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList out;
    const QFontMetrics fm(font);
    QString rest = text.simplified();
    while (!rest.isEmpty() && out.size() < maxLines) {
        // The last line allowed takes all that is left, and elidedText shortens it only if it is
        // too wide.
        if (out.size() == maxLines - 1) {
            out << fm.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        // The longest run of whole words that fits, found by halving among the word ends: a long
        // notes line would otherwise be measured once for every word it has.
        QList<int> ends;
        for (int i = 1; i < int(rest.size()); ++i)
            if (rest.at(i) == QLatin1Char(' ')) ends << i;
        // The end of the text counts as a word end too, so `ends` is never empty and ends.first()
        // below is valid.
        ends << int(rest.size());
        const auto fits = [&](int cut) { return fm.horizontalAdvance(rest.left(cut)) <= width; };
        int cut = 0;
        if (fits(ends.first())) {
            qsizetype low = 0, high = ends.size() - 1; // ends[low] fits
            while (low < high) {
                // Rounded up, so that every step narrows the range: with low 0 and high 1 the
                // middle is 1, whereas rounding down would give 0 and, when that fits, repeat for
                // ever.
                const qsizetype middle = (low + high + 1) / 2;
                if (fits(ends.at(middle)))
                    low = middle;
                else
                    high = middle - 1;
            }
            cut = ends.at(low);
        } else {
            // A first word wider than the line is cut between letters.
            cut = ends.first() - 1;
            while (cut > 0 && !fits(cut))
                --cut;
        }
        // At least one character goes on each line, even in a width of zero, or `rest` would never
        // get shorter and the loop would not end.
        if (cut <= 0) cut = 1;
        out << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    return out;
}

// Wraps are kept for one text and font at a time, the newest first and four widths at most. The
// fields are mutable because the size queries that fill them are const.
QStringList TalvLabel::lines(int width) const {
    if (m_wrappedText != text() || m_wrappedFont != font()) {
        m_wraps.clear();
        m_wrappedText = text();
        m_wrappedFont = font();
    }
    for (const Wrap& wrap : std::as_const(m_wraps))
        if (wrap.width == width) return wrap.lines;
    const QStringList out = wrappedLines(text(), font(), width, m_maxLines);
    m_wraps.prepend({width, out});
    if (m_wraps.size() > 4) m_wraps.removeLast();
    return out;
}

bool TalvLabel::hasHeightForWidth() const {
    return m_maxLines > 0 || QLabel::hasHeightForWidth();
}

// A label with no text still counts as one line, so an empty preview keeps its place in a card.
// The margins come off before wrapping, as they do in paintEvent, so both ask for the same width.
int TalvLabel::heightForWidth(int width) const {
    if (m_maxLines <= 0) return QLabel::heightForWidth(width);
    const int n =
        std::max<int>(1, int(lines(width - contentsMargins().left() - contentsMargins().right()).size()));
    return n * QFontMetrics(font()).lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

QSize TalvLabel::sizeHint() const {
    if (m_maxLines <= 0) return QLabel::sizeHint();
    // Until a layout has given the label a real width, the height is worked out for at least 200;
    // a narrower guess would wrap into more lines and ask for too much.
    return {QLabel::sizeHint().width(), heightForWidth(std::max(width(), 200))};
}

QSize TalvLabel::minimumSizeHint() const {
    if (m_maxLines <= 0) return QLabel::minimumSizeHint();
    return {20, QFontMetrics(font()).lineSpacing()};
}

void TalvLabel::hideEvent(QHideEvent* event) {
    QLabel::hideEvent(event);
    m_drawn.release();
}

void TalvLabel::paintEvent(QPaintEvent* event) {
    if (m_maxLines <= 0) {
        // Anything but plain text the label draws itself.
        if (!HomeKit::KeptLabelText::suits(*this)) {
            m_drawn.release();
            QLabel::paintEvent(event);
            return;
        }
        m_drawn.paint(*this, event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QRect r = contentsRect();
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    int y = r.top();
    // Steps by the line spacing that heightForWidth counted with, so the lines fill the height
    // asked for. Lines are drawn from the left whatever alignment the label has.
    for (const QString& line : lines(r.width())) {
        p.drawText(QRect(r.left(), y, r.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

// Children are placed by hand, 20 apart. Seven speakers give circles at 0, 20, 40, 60 and 80, then
// "+2" at 116.
SpeakerRow::SpeakerRow(const QStringList& speakers, QWidget* parent) : QWidget(parent) {
    int x = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(5, speakers.size()); ++i) {
        auto* avatar = new Avatar(speakers.at(i), this);
        avatar->move(x, 0);
        x += 26 - 6;
    }
    // Gives back the overlap taken after the last circle, so x is its right edge: 106 for five.
    x += 6;
    if (speakers.size() > 5) {
        auto* more = new TalvLabel(QStringLiteral("+%1").arg(speakers.size() - 5), Talv::muted,
                                   ViewStyle::caption(), this);
        more->setObjectName(QStringLiteral("overflow"));
        // No layout sizes this label, so it must take its size before its height and width are
        // read.
        more->adjustSize();
        more->move(x + 10, (26 - more->height()) / 2);
        x += 10 + more->width();
    }
    setFixedSize(x, 26);
}

QString shortDateTime(const QDateTime& date) {
    const QDateTime local = date.toLocalTime();
    return QLocale().toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
           QLocale().toString(local.time(), QStringLiteral("HH:mm"));
}

void TalvLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) recolour();
}

void TalvLabel::recolour() {
    // Set on the text role only, so the grounds under the label keep deciding light or dark.
    QPalette p = palette();
    const QColor c = m_color.in(Talv::isDark(this));
    // setPalette raises another PaletteChange, which comes back here through changeEvent; this
    // return ends that round.
    if (p.color(QPalette::WindowText) == c) return;
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    setPalette(p);
}

Chip::Chip(const QString& text, QColor color, QWidget* parent)
    : QWidget(parent), m_text(text), m_color(color) {
    QFont f = ViewStyle::caption();
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setFixedSize(sizeHint());
}

// Leaves 8 at each side and 3 above and below: text 40 wide and 14 high gives 56 by 20.
QSize Chip::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(m_text) + 16, fm.height() + 6};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor faint = m_color;
    faint.setAlphaF(0.13f);
    p.setPen(Qt::NoPen);
    p.setBrush(faint);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    // The ink is worked out from the capsule's own strength, so a change to the alpha above
    // carries over to the text.
    p.setPen(Talv::tintInk(m_color, faint.alphaF(), Talv::surface.on(this)));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

Avatar::Avatar(const QString& name, QWidget* parent) : QWidget(parent), m_name(name) {
    setFixedSize(26, 26);
    setToolTip(name);
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and centred on the edge, so a circle inset by 1 fills the 26 by 26 widget
    // without being clipped. The ring in the surface colour parts overlapping circles.
    const QRectF circle(1, 1, 24, 24);
    // Darkened where white initials would not read on it.
    p.setBrush(Talv::underWhite(HomeRules::avatarColour(m_name, Talv::talv.on(this))));
    p.setPen(QPen(Talv::surface.on(this), 2));
    p.drawEllipse(circle);
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(circle, Qt::AlignCenter, HomeRules::initials(m_name));
}

QuickLink::QuickLink(const QString& title, const QString& icon, QWidget* parent)
    : QPushButton(title, parent), m_icon(icon) {
    QFont f = ViewStyle::callout();
    f.setWeight(QFont::Medium);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// The 24 is 12 at each end and the 18 is the icon's 14 with a gap of 4, which is why paintEvent
// starts the text at 30. Change them together.
QSize QuickLink::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 24 + 18, fm.height() + 12};
}

void QuickLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal tint = isDown() ? 0.2 : 0.12;
    p.setBrush(Talv::talv.on(this, tint));
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    const QColor ink = Talv::tintInk(Talv::talv.on(this), tint, Talv::bg.on(this));
    HomeKit::paintIcon(p, QRectF(12, (height() - 14) / 2.0, 14, 14), m_icon, ink);
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(30, 0, width() - 30, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

namespace {
QColor chipColour(HomeRules::ChipColour colour, const QWidget* widget) {
    switch (colour) {
    case HomeRules::ChipColour::red:
        return Talv::systemRed();
    case HomeRules::ChipColour::orange:
        return Talv::systemOrange();
    case HomeRules::ChipColour::talv:
        break;
    }
    return Talv::talv.on(widget);
}
} // namespace

MeetingCard::MeetingCard(const Meeting& meeting, std::optional<bool> chosen, QWidget* parent)
    : TalvCard(14, true, parent), m_id(meeting.id) {
    // Without a value the card is no choice and has no outline; with one, it is a choice and the
    // value decides the outline.
    setChoice(chosen.has_value());
    setClickable(true);
    setOutlined(chosen.value_or(false));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(meeting.title);
    body()->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    const HomeRules::Badge badge = HomeRules::badge(meeting.status, meeting.duration);
    m_chip = new Chip(badge.text, chipColour(badge.colour, parent), this);
    m_chip->setObjectName(QStringLiteral("badge"));
    top->addWidget(m_chip);
    top->addStretch();
    top->addWidget(new TalvLabel(shortDateTime(meeting.date), Talv::muted, ViewStyle::caption(), this));
    body()->addLayout(top);

    auto* title = new TalvLabel(meeting.title, Talv::ink, ViewStyle::headline(), this);
    title->setMaxLines(2);
    body()->addWidget(title);

    const auto [speakers, preview] = CardCache::get(meeting);
    auto* line = new TalvLabel(preview, Talv::muted, ViewStyle::callout(), this);
    line->setMaxLines(2);
    body()->addWidget(line);

    // Left out when nobody is named, as an empty SpeakerRow would still take 26 in height plus the
    // spacing.
    if (!speakers.isEmpty()) body()->addWidget(new SpeakerRow(speakers, this));
    // A card stretched to its row's tallest keeps its lines at the top, level with its neighbours'.
    body()->addStretch(1);
    // Named by its title, a card tells the rest of what it shows as screen readers reach it: the
    // chip (its state, "Recording", "Failed", or its length), the date, the preview and who spoke.
    QStringList told{badge.text, shortDateTime(meeting.date), preview};
    if (!speakers.isEmpty()) told << tr("With %1").arg(speakers.join(QStringLiteral(", ")));
    setAccessibleDescription(AccessibleRoles::sentences(told));
}

QString MeetingCard::badgeText() const {
    return m_chip->text();
}

} // namespace talvoren
