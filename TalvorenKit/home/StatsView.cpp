/*
 * Paints the week's statistics as one fixed-size panel: header, four tiles, a bar chart, two
 * columns and a footer. A single drawing routine does the layout and, as it goes, records each
 * line's words and rectangle for assistive technologies, so what is read out comes from the same
 * figures as what is seen. The summary is either handed over once or fetched from a live source,
 * which is asked again each time the view is shown. Every draw starts from the current summary and
 * appearance, so a repaint is all that a change needs.
 */
#include "home/StatsView.h"

#include "home/HomeRules.h"
#include "ui/Brand.h"
#include "ui/HomeKit.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>

namespace talvoren {

namespace {
// Follows the default locale, so 61300 reads 61,300 in US English.
QString grouped(qint64 n) {
    return QLocale().toString(n);
}
} // namespace

StatsView::StatsView(const StatsSummary& summary, QWidget* parent) : QWidget(parent), m_summary(summary) {
    exposeParts();
    setFixedSize(640, 560);
}

// Fetches the figures once here, so they are in place before the view is first shown; showEvent()
// then replaces them at each showing.
StatsView::StatsView(Source live, QWidget* parent) : QWidget(parent), m_source(std::move(live)) {
    exposeParts();
    setFixedSize(640, 560);
    m_summary = m_source();
}

// A view built from a ready summary has no source and keeps the figures it was given.
void StatsView::showEvent(QShowEvent*) {
    if (m_source) {
        m_summary = m_source();
        update();
    }
}

void StatsView::exposeParts() {
    // A screen reader reads what the view draws, line by line.
    PaintedItems::expose(this, QAccessible::Pane, [this] {
        // Drawing into a picture runs the whole layout without touching the screen. The parts are
        // therefore rebuilt from the current summary when asked for, even if the view has not been
        // painted yet or its figures changed since the last paint.
        QPicture unseen;
        QPainter p(&unseen);
        draw(p);
        return m_parts;
    });
    setAccessibleName(tr("Your week"));
    // The window has nothing else to focus: with the focus on the view a screen reader reads
    // its figures as the window opens, and Tab finds them again.
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
}

void StatsView::changeEvent(QEvent* event) {
    // The appearance switched: every colour below follows it.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void StatsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p);
}

// Works down the page with y as the top of the next section: each section draws from y and then
// advances it, so a change in one section's height moves the sections after it. Both paintEvent()
// and the accessibility callback come through here, which is why the list of parts is emptied
// first; otherwise each run would add every line again. Anything newly drawn needs its own say()
// call to be read out.
void StatsView::draw(QPainter& p) {
    m_parts.clear();
    const auto say = [this](const QString& text, const QRectF& at) {
        // Rounds outwards to whole pixels, so the recorded rectangle covers all of the drawn one.
        m_parts << PaintedItems::Item{text, {}, at.toAlignedRect()};
    };
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The window follows the appearance, as every other window of the app does.
    const bool dark = Talv::isDark(this);
    const QColor ink = Talv::ink.in(dark);
    const QColor secondary = Talv::muted.in(dark);
    Brand::paintBackdrop(p, rect(), dark);
    const StatsSummary& s = m_summary;
    const qreal left = 28, right = width() - 28;
    qreal y = 28;

    // Header.
    p.setPen(ink);
    p.setFont(ViewStyle::serif(30));
    const QFontMetrics header(p.font());
    // Text drawn at a point sits on its baseline, so the ascent is added to bring the top of the
    // letters' line to y.
    p.drawText(QPointF(left, y + header.ascent()), tr("Your week"));
    say(tr("Your week"), QRectF(left, y, header.horizontalAdvance(tr("Your week")), header.height()));
    // A streak of 0 or 1 day is not shown. The text ends at the right margin, and the 18 pixels
    // before it hold the 14-pixel flame and a gap of 4.
    if (s.streak >= 2) {
        QFont f = ViewStyle::callout();
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const QString streak = tr("%1-day streak").arg(s.streak);
        const qreal w = QFontMetrics(f).horizontalAdvance(streak);
        // It sits in the backdrop's mint glow.
        const QColor flame = Talv::inkOn(Brand::backdropDeepest(dark), Talv::systemOrange());
        HomeKit::paintIcon(p, QRectF(right - w - 18, y + header.ascent() - 13, 14, 14),
                           QStringLiteral("flame.fill"), flame);
        p.setPen(flame);
        p.drawText(QPointF(right - w, y + header.ascent()), streak);
        // Screen readers pass over a line of a panel in fewer than three words.
        say(tr("A %1").arg(streak), QRectF(right - w - 18, y, w + 18, header.height()));
    }
    y += header.height() + 20;

    // Tiles.
    const QString values[4] = {grouped(s.weekWords), HomeRules::timeSavedText(s.weekMinutesSaved),
                               s.speakingWPM < 1 ? QStringLiteral("—")
                                                 : QStringLiteral("%1 wpm").arg(s.speakingWPM),
                               QString::number(s.weekDictations)};
    const QString captions[4] = {QStringLiteral("words spoken"), QStringLiteral("saved vs typing"),
                                 QStringLiteral("your speaking speed"), QStringLiteral("dictations")};
    // Each in three words at least, which screen readers need to say a line of a panel at all, and
    // the figure missing said in words.
    const QString told[4] = {values[0] + QLatin1Char(' ') + captions[0],
                             values[1] + QLatin1Char(' ') + captions[1],
                             s.speakingWPM < 1 ? tr("your speaking speed: not measured yet")
                                               : values[2] + QLatin1Char(' ') + captions[2],
                             tr("%1 %2 this week").arg(values[3], captions[3])};
    // Four tiles with three gaps of 12 share the 584 pixels between the margins: (584 - 36) / 4 =
    // 137 each. The height adds up padding 14, figure 30, gap 4, caption 14 and padding 14, which
    // is 76; the offsets 14 and 48 used below follow from the same sum.
    const qreal tileW = (right - left - 3 * 12) / 4, tileH = 14 + 30 + 4 + 14 + 14;
    for (int i = 0; i < 4; ++i) {
        const QRectF tile(left + i * (tileW + 12), y, tileW, tileH);
        p.setBrush(Talv::surface.in(dark));
        p.setPen(QPen(dark ? Talv::line.in(true) : QColor(0, 0, 0, 15), 1));
        // Moved in by half a pixel so that the one-pixel border falls on whole pixels and stays
        // inside the tile.
        p.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        QFont value = ViewStyle::title2();
        // Set in pixels because the loop below reads the size back and lowers it one pixel at a
        // time, from 24 to 15 at the least. The figure has 137 - 28 = 109 pixels to fit in.
        value.setPixelSize(24);
        value.setWeight(QFont::DemiBold);
        // Shrinks to 0.6 of its size when the figure does not fit.
        while (QFontMetrics(value).horizontalAdvance(values[i]) > tile.width() - 28 && value.pixelSize() > 15)
            value.setPixelSize(value.pixelSize() - 1);
        p.setFont(value);
        p.setPen(ink);
        p.drawText(QRectF(tile.left() + 14, tile.top() + 14, tile.width() - 28, 30),
                   Qt::AlignLeft | Qt::AlignVCenter, values[i]);
        p.setFont(ViewStyle::caption());
        p.setPen(secondary);
        p.drawText(QRectF(tile.left() + 14, tile.top() + 48, tile.width() - 28, 14),
                   Qt::AlignLeft | Qt::AlignVCenter, captions[i]);
        say(told[i], tile);
    }
    y += tileH + 20;

    // Chart.
    QFont sectionFont = ViewStyle::caption();
    sectionFont.setWeight(QFont::DemiBold);
    p.setFont(sectionFont);
    p.setPen(secondary);
    p.drawText(QPointF(left, y + 10), tr("Last 14 days"));
    say(tr("Last 14 days"), QRectF(left, y - 4, right - left, 18));
    y += 18;
    const qreal chartH = 140, axisH = 14;
    qint64 top = 0;
    for (const auto& day : s.days)
        top = std::max(top, day.words);
    // A round top for the scale, as a chart's default axis would pick.
    const qint64 step = top <= 0 ? 1 : qint64(std::pow(10, std::floor(std::log10(double(top)))));
    // Rounds the busiest day up to a multiple of its own power of ten: 1350 has a step of 1000 and
    // gives 2000, 320 has a step of 100 and gives 400. Days without any words give 1, so the bar
    // heights never divide by zero.
    qint64 scaleTop = top <= 0 ? 1 : ((top + step - 1) / step) * step;
    // The middle line is labelled with half the top: an odd top would halve to a wrong whole
    // number ("1 / 0 / 0" over an empty week).
    scaleTop += scaleTop % 2;
    // The 40 pixels kept free on the right hold the scale's labels: a gap of 4 and a width of 36.
    // Fourteen days share the remaining 544 pixels, about 38.9 each.
    const qreal plotW = right - left - 40;
    const qreal barSlot = s.days.isEmpty() ? plotW : plotW / s.days.size();
    p.setFont(ViewStyle::caption());
    for (int g = 0; g <= 2; ++g) {
        const qreal gy = y + (chartH - axisH) * (1 - g / 2.0);
        p.setPen(QPen(dark ? Talv::line.in(true) : QColor(0, 0, 0, 20), 1));
        p.drawLine(QPointF(left, gy), QPointF(left + plotW, gy));
        p.setPen(secondary);
        p.drawText(QRectF(left + plotW + 4, gy - 7, 36, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   grouped(scaleTop * g / 2));
    }
    const QColor mint = Brand::mint();
    for (int i = 0; i < s.days.size(); ++i) {
        // The scale top is never below the busiest day, so a bar cannot rise above the top line:
        // 1350 words on a scale of 2000 give about 85 of the 126 pixels.
        const qreal h = (chartH - axisH) * double(s.days.at(i).words) / double(scaleTop);
        // Takes the middle 64% of the slot, with 18% left free on either side.
        const QRectF bar(left + i * barSlot + barSlot * 0.18, y + chartH - axisH - h, barSlot * 0.64, h);
        // A day without words gets no bar, but it is still read out and can still carry its
        // weekday below.
        if (h > 0) {
            QLinearGradient g(bar.topLeft(), bar.bottomLeft());
            g.setColorAt(0, mint);
            QColor faded = mint;
            faded.setAlphaF(0.55f);
            g.setColorAt(1, faded);
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            // The corner radius stops at half the height, so a very low bar keeps a proper shape.
            p.drawRoundedRect(bar, std::min<qreal>(4, h / 2), std::min<qreal>(4, h / 2));
        }
        // The C locale names weekdays by number; its users read English.
        const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
        // Records the full height of the day's slot instead of the bar, so that a low or empty day
        // has an area as large as the others.
        say(tr("%1: %2 words")
                .arg(locale.toString(s.days.at(i).date.date(), QStringLiteral("dddd d MMMM")),
                     grouped(s.days.at(i).words)),
            QRectF(left + i * barSlot, y, barSlot, chartH));
        // The narrow weekday of every second day.
        if ((s.days.size() - 1 - i) % 2 == 0) {
            // Counted back from the last day, so today always has its letter: of 14 days, those at
            // index 13, 11, 9 and so on down to 1.
            p.setPen(secondary);
            const QString day = locale.dayName(s.days.at(i).date.date().dayOfWeek(), QLocale::NarrowFormat);
            p.drawText(QRectF(left + i * barSlot, y + chartH - axisH + 2, barSlot, axisH), Qt::AlignCenter,
                       day);
        }
    }
    y += chartH + 20;

    // Two columns.
    const qreal colW = (right - left - 24) / 2;
    const QFont callout = ViewStyle::callout();
    // Both columns use this row height, so their rows line up side by side. Each column is (584 -
    // 24) / 2 = 280 pixels wide.
    const qreal lineH = QFontMetrics(callout).height() + 8;
    p.setFont(sectionFont);
    p.setPen(secondary);
    p.drawText(QPointF(left, y + 10), tr("Where you talk most"));
    p.drawText(QPointF(left + colW + 24, y + 10), tr("Talvoren did for you"));
    say(tr("Where you talk most"), QRectF(left, y - 4, colW, 18));
    say(tr("Talvoren did for you"), QRectF(left + colW + 24, y - 4, colW, 18));
    // Each column keeps its own running height, ly here and ry on the right, because their numbers
    // of rows differ. Neither moves y, as the footer is placed from the bottom edge.
    qreal ly = y + 18;
    p.setFont(callout);
    if (s.apps.isEmpty()) {
        p.setPen(secondary);
        p.drawText(QRectF(left, ly, colW, lineH * 2), Qt::TextWordWrap,
                   tr("Dictate in a few apps and they'll show up here."));
        say(tr("Dictate in a few apps and they'll show up here."), QRectF(left, ly, colW, lineH * 2));
    }
    const QFontMetricsF calloutMetrics(callout);
    for (const StatsSummary::App& app : s.apps) {
        const QString words = grouped(app.words) + QStringLiteral(" words");
        // A long name gives way to the count beside it.
        const qreal nameWidth = colW - calloutMetrics.horizontalAdvance(words) - 12;
        p.setPen(ink);
        // Name and count share one rectangle, aligned to opposite sides. Cutting the name to the
        // width left beside the count, less 12 pixels, keeps them from running into each other.
        p.drawText(QRectF(left, ly, colW, lineH), Qt::AlignLeft | Qt::AlignVCenter,
                   calloutMetrics.elidedText(app.name, Qt::ElideRight, nameWidth));
        p.setPen(secondary);
        p.drawText(QRectF(left, ly, colW, lineH), Qt::AlignRight | Qt::AlignVCenter, words);
        // Read out with the full name, even where the drawn one is shortened.
        say(app.name + QStringLiteral(": ") + words, QRectF(left, ly, colW, lineH));
        ly += lineH;
    }
    qreal ry = y + 18;
    const qreal rx = left + colW + 24;
    // Draws one row of the right column and moves ry on to the next, so the order of the calls
    // below is the order on the page.
    auto fact = [&](const QString& icon, const QString& text) {
        HomeKit::paintIcon(p, QRectF(rx, ry + (lineH - 14) / 2, 14, 14), icon, secondary);
        p.setPen(ink);
        p.drawText(QRectF(rx + 22, ry, colW - 22, lineH), Qt::AlignLeft | Qt::AlignVCenter, text);
        say(text, QRectF(rx, ry, colW, lineH));
        ry += lineH;
    };
    fact(QStringLiteral("scissors"),
         grouped(s.wordsCleaned) + QStringLiteral(" filler and repeated words removed"));
    fact(QStringLiteral("list.bullet"), QStringLiteral("%1 list%2 formatted")
                                            .arg(s.lists)
                                            .arg(s.lists == 1 ? QString() : QStringLiteral("s")));
    // A median of 0 means no latency was measured; the row is then left out and the next one takes
    // its place. 410 ms reads 0.41 s.
    if (s.medianLatencyMs >= 1)
        fact(QStringLiteral("bolt.fill"), QStringLiteral("Text ready in %1 s (median)")
                                              .arg(QString::asprintf("%.2f", s.medianLatencyMs / 1000.0)));
    // Only %1 is a placeholder; the percent sign after it stays as text, so 22 reads 22%.
    fact(QStringLiteral("lock.fill"), QStringLiteral("%1% stayed on this computer").arg(s.onDevicePercent));

    // Footer.
    p.setFont(ViewStyle::caption());
    p.setPen(secondary);
    // Both texts go in with one arg() call, so nothing inside the first can be taken for the
    // second's placeholder.
    const QString allTime =
        tr("All time: %1 words, %2 saved. Counted on this computer only.")
            .arg(grouped(s.allTimeWords), HomeRules::timeSavedText(s.allTimeMinutesSaved));
    // Measured from the bottom edge, with the same margin of 28 as the sides, so it stays put
    // however long the columns are.
    const QRectF foot(left, height() - 28 - 14, right - left, 14);
    p.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, allTime);
    say(allTime, foot);
}

} // namespace talvoren
