/*
 * Paints search finds inside a single widget: headings, meeting cards and dictation cards are rows
 * of rectangles, not child widgets. show() takes new finds and drops the state tied to the old
 * rows, layoutFor() measures rows for a width, and layOut() makes that result current. Hit
 * testing, painting, Tab stops and accessibility parts then read the same m_layout. Hover, lifts,
 * the press and the selection refer to row numbers, but m_current is a position in the layout's
 * stops, so the two kinds of index must not be mixed.
 */
#include "home/SearchResults.h"

#include "home/MeetingCard.h"
#include "ui/AccessibleRoles.h"
#include "ui/FocusRing.h"
#include "ui/HomeKit.h"
#include "ui/Motion.h"
#include "ui/ViewStyle.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace talvoren {

namespace {
constexpr int padding = 14; // inside a card
constexpr int spacing = 12; // between rows
constexpr int sideGap = 12; // between a dictation's text and its app, date and Copy

// Both measuring and painting take the app name's font from here; if they differed, the name might
// not fit the column measured for it.
QFont appFont() {
    QFont f = ViewStyle::caption();
    f.setWeight(QFont::DemiBold);
    return f;
}
} // namespace

// One painted line or card, in widget coordinates. The kind decides which fields are filled: a
// text line has just its text and rect, a meeting has no snippet, appRect or copyRect, and a
// dictation has no excerpt.
struct SearchResults::Row {
    enum class Kind { nothing, header, meeting, dictation } kind = Kind::nothing;
    int index = -1; // of the meeting or dictation in the finds
    QRect rect;     // the card, or a line's text
    QString text;   // of a line; a meeting's title as it fits
    QString date;
    QString key;                          // what the row shows, the same for the same row
    QStringList excerpt;                  // a meeting's
    // Shared, so that a new layout can take over text already laid out while the earlier layout
    // still holds it.
    std::shared_ptr<QTextLayout> snippet; // a dictation's, laid out from textRect's corner
    QRect textRect, appRect, dateRect, copyRect;
};

// The result of measuring the finds at one width. It is handed out as const, since m_layout,
// m_measured and m_earlier may point to the same object.
struct SearchResults::Layout {
    int width = -1;
    int height = 0;
    std::vector<Row> rows;
    // The Tab stops in order: a meeting's card, or a dictation's Copy button.
    std::vector<int> stops;
};

SearchResults::SearchResults(HomeContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    // The callback returns m_parts as it is at the time of asking, so exposeParts() has to run
    // after a change of rows, current stop or focus.
    PaintedItems::expose(this, QAccessible::Pane, [this] { return m_parts; });
    setAccessibleName(tr("Search results"));
    FocusRing::ringsItsOwn(this);
    // Without tracking, move events would come only while a button is held, and neither the hover
    // lift nor the cursor shape would follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // The rows hang from the top at the view's width: a new height, which the page's layout gives
    // a turn after the rows changed and were painted, paints nothing again.
    setAttribute(Qt::WA_StaticContents);
    HomeKit::paintsCards(this, [this] {
        QList<QRect> cards;
        if (m_layout)
            for (const Row& row : m_layout->rows)
                if (row.kind == Row::Kind::meeting || row.kind == Row::Kind::dictation) cards << row.rect;
        return cards;
    });
}

SearchResults::~SearchResults() = default;

void SearchResults::clear() {
    // Clearing what is already clear is free: no new layout and no repaint.
    if (!m_showing) return;
    show({}, false);
}

void SearchResults::setFinds(HomeRules::DashboardFinds finds) {
    show(std::move(finds), true);
}

void SearchResults::show(HomeRules::DashboardFinds finds, bool showing) {
    m_finds = std::move(finds);
    m_showing = showing;
    // What the last results measured at their width is measured again for none of the new ones.
    if (m_layout && !m_layout->rows.empty()) m_earlier = m_layout;
    // Both caches are looked up by width alone. They must be dropped before layOut(), or it would
    // get the old finds' rows back for the new ones.
    m_layout.reset();
    m_measured.reset();
    // Lifts, hover, press and selection name rows by number, and those numbers now mean other
    // rows.
    m_lifts.clear();
    m_hovered = -1;
    m_pressed.reset();
    m_selection = {};
    m_selecting = false;
    layOut();
    updateGeometry();
    update();
    // Rows have changed under a pointer that may be resting, and no move event would tell, so the
    // hover is worked out anew.
    if (underMouse()) setHovered(hitAt(mapFromGlobal(QCursor::pos())).row);
}

// Returns the rows for a width without making them current, so a size query for another width
// leaves painting and hit testing alone. m_measured remembers the last width measured, and
// layOut() picks the same object up if that width becomes the real one.
std::shared_ptr<const SearchResults::Layout> SearchResults::layoutFor(int width) const {
    if (m_layout && m_layout->width == width) return m_layout;
    if (m_measured && m_measured->width == width) return m_measured;
    auto layout = std::make_shared<Layout>();
    layout->width = width;
    if (!m_showing) {
        m_measured = layout;
        return layout;
    }
    const QFont headline = ViewStyle::headline(), caption = ViewStyle::caption(),
                callout = ViewStyle::callout(), body = ViewStyle::body(), app = appFont();
    const QFontMetrics fh(headline), fc(caption), fl(callout), fb(body), fa(app);
    // At least 1, so that a view narrower than its padding still gives the text a positive width
    // to wrap in.
    const int inner = std::max(1, width - 2 * padding);
    int y = 0;
    // Adds a text line and moves y past it. QRect::bottom() is the last row of pixels inside,
    // hence the + 1: with y 0, top 8 and a font height of 20 the line covers 8 to 27, and y
    // becomes 27 + 1 + 12 = 40.
    const auto line = [&](Row::Kind kind, const QString& text, int top, const QFontMetrics& fm) {
        Row row;
        row.kind = kind;
        row.text = text;
        row.rect = QRect(0, y + top, width, fm.height());
        y = row.rect.bottom() + 1 + spacing;
        layout->rows.push_back(std::move(row));
    };
    if (m_finds.meetings.isEmpty() && m_finds.dictations.isEmpty()) {
        line(Row::Kind::nothing, tr("Nothing matches \u201C%1\u201D.").arg(m_finds.trimmed), 8, fb);
    }
    if (!m_finds.meetings.isEmpty()) {
        line(Row::Kind::header, QStringLiteral("Meetings · %1").arg(m_finds.meetingCount), 0, fh);
    }
    // The rows of the results before, by what they show, to take over those shown again.
    QHash<QString, const Row*> earlier;
    // Elided titles and wrapped lines hold for one width only, so a layout of another width offers
    // nothing to reuse. The pointers lead into m_earlier's rows, which stay unchanged while this
    // method runs.
    if (m_earlier && m_earlier->width == width)
        for (const Row& row : m_earlier->rows)
            if (!row.key.isEmpty()) earlier.insert(row.key, &row);
    // Title and date share one line, so the taller of their fonts sets its height.
    const int titleHeight = std::max(fh.height(), fc.height());
    for (qsizetype i = 0; i < m_finds.meetings.size(); ++i) {
        const Meeting& meeting = m_finds.meetings.at(i);
        Row row;
        row.kind = Row::Kind::meeting;
        row.index = int(i);
        row.date = QLocale().toString(meeting.date.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
        const QString snippet = m_finds.meetingSnippets.value(i);
        // The null character between the parts keeps "ab" + "c" apart from "a" + "bc".
        row.key = QStringList{meeting.title, row.date, snippet}.join(QChar(0));
        const int dateWidth = fc.horizontalAdvance(row.date);
        // Just the costly text work is taken over. The rectangles are computed again, because the
        // same row may now stand at another height.
        if (const Row* before = earlier.value(row.key)) {
            row.text = before->text;
            row.excerpt = before->excerpt;
        } else {
            // The title gives way to the date: at width 600 the inner width is 572, and a date 80
            // wide leaves 572 - 80 - 8 = 484 for the title.
            row.text = fh.elidedText(meeting.title, Qt::ElideRight, std::max(0, inner - dateWidth - 8));
            row.excerpt = wrappedLines(snippet, callout, inner, 2);
        }
        // A meeting with no excerpt keeps room for one line. With a title height of 20 and a line
        // spacing of 18, two lines give a card of 14 + 20 + 4 + 36 + 14 = 88.
        const int lines = std::max(1, int(row.excerpt.size()));
        row.rect = QRect(0, y, width, padding + titleHeight + 4 + lines * fl.lineSpacing() + padding);
        row.textRect = QRect(padding, y + padding, inner, titleHeight);
        row.dateRect = QRect(padding + inner - dateWidth, y + padding, dateWidth, titleHeight);
        y = row.rect.bottom() + 1 + spacing;
        // Taken before the push, the size of rows is the index this row is about to get.
        layout->stops.push_back(int(layout->rows.size()));
        layout->rows.push_back(std::move(row));
    }
    if (!m_finds.dictations.isEmpty()) {
        line(Row::Kind::header, QStringLiteral("Dictated · %1").arg(m_finds.dictations.size()), 6, fh);
    }
    const QString copy = tr("Copy");
    for (qsizetype i = 0; i < m_finds.dictations.size(); ++i) {
        const HistoryItem& item = m_finds.dictations.at(i);
        Row row;
        row.kind = Row::Kind::dictation;
        row.index = int(i);
        row.text = item.appName;
        row.date = shortDateTime(item.date);
        const QSize copySize(fc.horizontalAdvance(copy) + 4, fc.height() + 4);
        // App, date and Copy stand in one right-aligned column as wide as the widest of them. At
        // width 600 with a column of 90, the text gets 572 - 12 - 90 = 470.
        const int side =
            std::max({fa.horizontalAdvance(row.text), fc.horizontalAdvance(row.date), copySize.width()});
        const int textWidth = std::max(1, inner - sideGap - side);
        QString text = m_finds.dictationSnippets.value(i);
        // App name and date belong in the key because they decide the column's width and so the
        // text's: an equal key at an equal layout width means the same line breaks.
        row.key = QStringList{text, row.text, row.date}.join(QChar(0));
        int textHeight = 0;
        if (const Row* before = earlier.value(row.key)) {
            row.snippet = before->snippet;
            textHeight = before->textRect.height();
        } else {
            // Laid out as a label lays plain text out: line breaks kept, long words broken anywhere.
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            row.snippet = std::make_shared<QTextLayout>(text, body);
            QTextOption wrap;
            wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            row.snippet->setTextOption(wrap);
            row.snippet->beginLayout();
            qreal height = 0;
            for (QTextLine l = row.snippet->createLine(); l.isValid(); l = row.snippet->createLine()) {
                // The width has to be set before the height is read, as it decides what the line
                // holds. Each line is then placed below the sum of those before it.
                l.setLineWidth(textWidth);
                l.setPosition(QPointF(0, height));
                height += l.height();
            }
            row.snippet->endLayout();
            // Rounded up so that a fractional height does not cut the last line, and at least one
            // body line for an empty snippet.
            textHeight = std::max(fb.height(), int(std::ceil(height)));
        }
        const int right = padding + inner;
        row.textRect = QRect(padding, y + padding, textWidth, textHeight);
        row.appRect = QRect(right - side, y + padding, side, fa.height());
        row.dateRect = QRect(right - side, row.appRect.bottom() + 1 + 4, side, fc.height());
        row.copyRect = QRect(QPoint(right - copySize.width(), row.dateRect.bottom() + 1 + 4), copySize);
        // The side column can be taller than a short text, so the card is sized by the taller of
        // the two.
        const int sideHeight = row.copyRect.bottom() + 1 - (y + padding);
        row.rect = QRect(0, y, width, padding + std::max(textHeight, sideHeight) + padding);
        y = row.rect.bottom() + 1 + spacing;
        layout->stops.push_back(int(layout->rows.size()));
        layout->rows.push_back(std::move(row));
    }
    // The gap added after the last row is taken off again, so the widget ends at its last card.
    layout->height = std::max(0, y - spacing);
    m_measured = layout;
    return layout;
}

// Makes the rows for the present width current and fits the state around them. A current stop past
// the end moves to the last one, such as 4 to 2 when three stops remain; with no stops it becomes
// -1 and returns to 0 once there are some.
void SearchResults::layOut() {
    const std::shared_ptr<const Layout> before = m_layout;
    m_layout = layoutFor(width());
    if (m_current >= int(m_layout->stops.size())) m_current = int(m_layout->stops.size()) - 1;
    if (m_current < 0 && !m_layout->stops.empty()) m_current = 0;
    // With nothing to press, Tab should pass the widget by.
    setFocusPolicy(m_layout->stops.empty() ? Qt::NoFocus : Qt::TabFocus);
    exposeParts();
    if (before != m_layout) HomeKit::paintedCardsChanged();
}

// Describes the painted rows to assistive tools. A dictation yields two parts, its text and its
// Copy button, so a position in m_parts is neither a row nor a stop number; the current flag is
// what links a part to the focused stop.
void SearchResults::exposeParts() {
    QList<PaintedItems::Item> parts;
    if (!m_layout) {
        m_parts = parts;
        return;
    }
    const QString copy = tr("Copy");
    for (size_t r = 0; r < m_layout->rows.size(); ++r) {
        const Row& row = m_layout->rows[r];
        // A text line is not among the stops, so the search ends at stops.size(); its part does
        // not use the result.
        const auto stop =
            int(std::find(m_layout->stops.begin(), m_layout->stops.end(), int(r)) - m_layout->stops.begin());
        const bool ringed = stop == m_current && hasFocus();
        switch (row.kind) {
        case Row::Kind::nothing:
        case Row::Kind::header:
            parts << PaintedItems::Item{row.text, {}, row.rect};
            break;
        case Row::Kind::meeting: {
            const Meeting& meeting = m_finds.meetings.at(row.index);
            // The full title is given here, although the card may show it elided.
            PaintedItems::Item card{
                meeting.title, row.date + QStringLiteral(". ") + m_finds.meetingSnippets.value(row.index),
                row.rect, QAccessible::Button};
            card.current = ringed;
            card.focusable = true;
            // The id is captured by value, so the action does not depend on m_finds still holding
            // this meeting.
            card.press = [this, id = meeting.id] { m_context.router.openMeeting(id); };
            parts << card;
            break;
        }
        case Row::Kind::dictation: {
            const HistoryItem& item = m_finds.dictations.at(row.index);
            parts << PaintedItems::Item{m_finds.dictationSnippets.value(row.index),
                                        row.text + QStringLiteral(", ") + row.date, row.textRect};
            PaintedItems::Item button{
                AccessibleRoles::actionOn(copy, item.text), {}, row.copyRect, QAccessible::Button};
            button.current = ringed;
            button.focusable = true;
            // Copies the whole dictation, where the part before it describes the snippet on show.
            button.press = [text = item.text] { QGuiApplication::clipboard()->setText(text); };
            parts << button;
            break;
        }
        }
    }
    m_parts = parts;
}

int SearchResults::heightForWidth(int width) const {
    return layoutFor(width)->height;
}

QSize SearchResults::sizeHint() const {
    // Before the widget has a width, 600 stands in so that a height can be worked out.
    const int w = width() > 0 ? width() : 600;
    return {w, heightForWidth(w)};
}

QSize SearchResults::minimumSizeHint() const {
    return {200, 0};
}

void SearchResults::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rows depend on the width alone, so a change of height keeps the layout and the selection.
    if (!m_layout || m_layout->width != width()) {
        m_selection = {};
        layOut();
        update();
    }
}

// Finds the row and the spot in it under a point; gaps between rows give a default Hit. Copy and
// text lie inside the card's rect, so they are tested before the card is given as the answer.
SearchResults::Hit SearchResults::hitAt(QPoint at) const {
    if (!m_layout) return {};
    for (size_t r = 0; r < m_layout->rows.size(); ++r) {
        const Row& row = m_layout->rows[r];
        if (!row.rect.contains(at)) continue;
        if (row.kind == Row::Kind::meeting) return {int(r), Spot::card};
        if (row.kind != Row::Kind::dictation) return {int(r), Spot::none};
        if (row.copyRect.contains(at)) return {int(r), Spot::copy};
        if (row.textRect.contains(at)) return {int(r), Spot::text};
        return {int(r), Spot::card};
    }
    return {};
}

int SearchResults::cursorAt(int r, QPoint at) const {
    const Row& row = m_layout->rows[size_t(r)];
    const QPointF local = at - row.textRect.topLeft();
    for (int i = 0; i < row.snippet->lineCount(); ++i) {
        const QTextLine line = row.snippet->lineAt(i);
        if (local.y() < line.y() + line.height() || i == row.snippet->lineCount() - 1)
            return line.xToCursor(local.x());
    }
    return 0;
}

// A row that has not been hovered since the finds were set has no transition and rests at 0.
qreal SearchResults::lift(int row) const {
    const auto found = m_lifts.find(row);
    return found == m_lifts.end() ? 0 : found->second->value();
}

// Moves the lift from one card to another; headings and the no-match line count as no row.
// Transitions are made on a row's first hover and stay in m_lifts, so a card left halfway up can
// be animated back by the same transition.
void SearchResults::setHovered(int row) {
    if (row >= 0 && m_layout->rows[size_t(row)].kind != Row::Kind::meeting &&
        m_layout->rows[size_t(row)].kind != Row::Kind::dictation)
        row = -1;
    if (row == m_hovered) return;
    const auto animate = [this](int r, double to) {
        if (r < 0) return;
        std::unique_ptr<Transition>& lift = m_lifts[r];
        if (!lift) {
            lift = std::make_unique<Transition>(Transition::Curve::spring, 0.28, 0.82);
            // The same margins as in paintEvent(), so that the shadow below the card is repainted
            // with it.
            const QRect area = m_layout->rows[size_t(r)].rect.adjusted(-4, -4, 4, 8);
            connect(lift.get(), &Transition::changed, this, [this, area] { update(area); });
        }
        lift->animate(to, mayAnimate(this));
    };
    animate(m_hovered, 0);
    m_hovered = row;
    animate(m_hovered, 1);
}

void SearchResults::mouseMoveEvent(QMouseEvent* event) {
    const Hit hit = hitAt(event->position().toPoint());
    setHovered(hit.row);
    setCursor(hit.spot == Spot::text ? Qt::IBeamCursor
              : hit.spot == Spot::copy ||
                      (hit.spot == Spot::card && m_layout->rows[size_t(hit.row)].kind == Row::Kind::meeting)
                  ? Qt::PointingHandCursor
                  : Qt::ArrowCursor);
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        // The row stays the one where the drag began, so a selection does not spread over several
        // cards.
        Selection s = m_selection;
        s.position = cursorAt(s.row, event->position().toPoint());
        setSelection(s);
    }
}

void SearchResults::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(-1);
}

void SearchResults::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Hit hit = hitAt(event->position().toPoint());
    // A press anywhere drops the selection, including one in another card, before a new one may
    // begin.
    setSelection({});
    m_pressed = hit;
    if (hit.spot == Spot::text) {
        const int at = cursorAt(hit.row, event->position().toPoint());
        m_selecting = true;
        // Anchor and position start equal, which counts as nothing selected until the pointer
        // moves.
        setSelection({hit.row, at, at});
    } else if (hit.spot == Spot::copy) {
        update(m_layout->rows[size_t(hit.row)].copyRect);
    }
    event->accept();
}

void SearchResults::mouseDoubleClickEvent(QMouseEvent* event) {
    const Hit hit = hitAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || hit.spot != Spot::text) {
        // Qt sends a double click in place of the second press. Passing it on as a press lets two
        // quick clicks on a card or on Copy both count.
        mousePressEvent(event);
        return;
    }
    // The word under the pointer.
    const QString text = m_layout->rows[size_t(hit.row)].snippet->text();
    const int at = cursorAt(hit.row, event->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(at);
    // A position at the start of a word is kept, since stepping back from there would reach the
    // item before. In "hello world", both 6 and 8 give a start of 6 and an end of 11.
    const int start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                          ? at
                          : int(words.toPreviousBoundary());
    // The step back may have moved the finder, so it is set again before looking forward.
    words.setPosition(at);
    const int end = int(words.toNextBoundary());
    // Without a recorded press, the release that follows does nothing more and the word stays
    // selected.
    m_pressed.reset();
    m_selecting = false;
    setSelection({hit.row, std::max(0, start), end < 0 ? int(text.size()) : end});
}

void SearchResults::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Hit was = *m_pressed;
    m_pressed.reset();
    const Hit hit = hitAt(event->position().toPoint());
    if (m_selecting) {
        m_selecting = false;
        // As a label's selection, the X primary selection holds it for a middle click.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && !selectedText().isEmpty())
            clipboard->setText(selectedText(), QClipboard::Selection);
        return;
    }
    // Copy was painted dimmed while pressed, so it is repainted even if the button is let go
    // somewhere else.
    if (was.spot == Spot::copy) update(m_layout->rows[size_t(was.row)].copyRect);
    // A click counts when it ends on the same row and spot where it began; sliding off cancels it.
    if (hit.row != was.row || hit.spot != was.spot) return;
    const auto stop = std::find(m_layout->stops.begin(), m_layout->stops.end(), hit.row);
    const Row& row = m_layout->rows[size_t(hit.row)];
    // A dictation's card outside Copy is no button, so a click there goes no further.
    if (stop != m_layout->stops.end() &&
        ((row.kind == Row::Kind::meeting && hit.spot == Spot::card) || hit.spot == Spot::copy))
        press(int(stop - m_layout->stops.begin()));
}

QString SearchResults::selectedText() const {
    if (m_selection.row < 0 || !m_layout || m_selection.anchor == m_selection.position) return {};
    const int start = std::min(m_selection.anchor, m_selection.position);
    const int length = std::abs(m_selection.position - m_selection.anchor);
    QString text = m_layout->rows[size_t(m_selection.row)].snippet->text().mid(start, length);
    // Undoes the replacement made for the layout, so that copied text has ordinary line breaks.
    // Both are one character long, so positions stay right.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void SearchResults::setSelection(Selection selection) {
    // The old and the new selection may be in different rows, so both texts are repainted.
    if (m_selection.row >= 0) update(m_layout->rows[size_t(m_selection.row)].textRect);
    m_selection = selection;
    if (m_selection.row >= 0) update(m_layout->rows[size_t(m_selection.row)].textRect);
}

void SearchResults::contextMenuEvent(QContextMenuEvent* event) {
    const Hit hit = hitAt(event->pos());
    if (hit.spot != Spot::text) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // A selection in another card is dropped, so that Copy in this menu cannot refer to text away
    // from the click.
    if (m_selection.row != hit.row) setSelection({});
    QMenu menu(this);
    QAction* copy =
        menu.addAction(tr("&Copy"), this, [this] { QGuiApplication::clipboard()->setText(selectedText()); });
    copy->setEnabled(!selectedText().isEmpty());
    menu.addAction(tr("Select All"), this, [this, row = hit.row] {
        setSelection({row, 0, int(m_layout->rows[size_t(row)].snippet->text().size())});
    });
    menu.exec(event->globalPos());
}

// Takes a stop number, not a row number, and ignores one out of range, such as the -1 of a layout
// without stops. Mouse clicks and keys both end here.
void SearchResults::press(int stop) {
    if (!m_layout || stop < 0 || stop >= int(m_layout->stops.size())) return;
    const Row& row = m_layout->rows[size_t(m_layout->stops[size_t(stop)])];
    if (row.kind == Row::Kind::meeting)
        m_context.router.openMeeting(m_finds.meetings.at(row.index).id);
    else
        QGuiApplication::clipboard()->setText(m_finds.dictations.at(row.index).text);
}

QRect SearchResults::stopRect(int stop) const {
    if (!m_layout || stop < 0 || stop >= int(m_layout->stops.size())) return {};
    const Row& row = m_layout->rows[size_t(m_layout->stops[size_t(stop)])];
    return row.kind == Row::Kind::meeting ? row.rect : row.copyRect;
}

// Moves the ring by repainting both places, 4 points wider than the stop on each side. The parts
// are rebuilt before the search below, which finds the one to announce by its current flag.
void SearchResults::setCurrent(int stop) {
    update(stopRect(m_current).adjusted(-4, -4, 4, 4));
    m_current = stop;
    update(stopRect(m_current).adjusted(-4, -4, 4, 4));
    exposeParts();
    // Scrolling and announcing are for a user moving by keyboard; without focus the page stays
    // where it is.
    if (!hasFocus()) return;
    // Into view, as the focus moving to a widget of a scrolling page brings that.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            if (!area->widget()) break;
            const QRect r = stopRect(m_current).translated(mapTo(area->widget(), QPoint()));
            // ensureVisible() takes a point and margins around it, so the centre with half the
            // size shows the whole stop: a card of 600 by 88 gives margins of 308 and 52, 8 of
            // them as air.
            area->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 8, r.height() / 2 + 8);
            break;
        }
    const auto at =
        std::find_if(m_parts.cbegin(), m_parts.cend(), [](const PaintedItems::Item& i) { return i.current; });
    if (at != m_parts.cend()) PaintedItems::announce(this, int(at - m_parts.cbegin()));
}

void SearchResults::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const int stops = m_layout ? int(m_layout->stops.size()) : 0;
    // Tab enters at the first stop and Shift+Tab at the last; focus coming in another way returns
    // to the stop that was current.
    if (event->reason() == Qt::TabFocusReason) m_current = 0;
    if (event->reason() == Qt::BacktabFocusReason) m_current = stops - 1;
    // With no stops the upper bound would be -1, below the lower one, which std::clamp does not
    // allow.
    setCurrent(std::clamp(m_current, 0, std::max(0, stops - 1)));
}

void SearchResults::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update(stopRect(m_current).adjusted(-4, -4, 4, 4));
    exposeParts();
}

// Tab walks through the stops inside the widget before it leaves. With three stops, going on from
// 2 would reach 3, so the base class takes the focus to the next widget.
bool SearchResults::focusNextPrevChild(bool next) {
    const int to = m_current + (next ? 1 : -1);
    if (hasFocus() && m_layout && to >= 0 && to < int(m_layout->stops.size())) {
        setCurrent(to);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void SearchResults::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Auto-repeat is left out so that a held key opens or copies once.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        press(m_current);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchResults::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_layout.reset();
        m_measured.reset();
        // Unlike for new finds, the earlier rows go too: their keys and width would still match,
        // but their text was measured with the old fonts.
        m_earlier.reset();
        layOut();
        updateGeometry();
    }
}

void SearchResults::paintEvent(QPaintEvent* event) {
    if (!m_layout) return;
    QPainter p(this);
    const QRect area = event->rect();
    for (size_t r = 0; r < m_layout->rows.size(); ++r) {
        const Row& row = m_layout->rows[r];
        // The shadow of a card reaches a few points below it.
        if (row.rect.adjusted(-4, -4, 4, 8).intersects(area)) paintRow(p, row, int(r));
    }
    // Painted last, so that no card or shadow covers the ring.
    if (hasFocus() && m_current >= 0) FocusRing::paint(p, stopRect(m_current), this);
}

void SearchResults::paintRow(QPainter& p, const Row& row, int index) const {
    if (row.kind == Row::Kind::nothing || row.kind == Row::Kind::header) {
        p.setFont(row.kind == Row::Kind::header ? ViewStyle::headline() : ViewStyle::body());
        p.setPen(Talv::muted.on(this));
        p.drawText(row.rect, Qt::AlignLeft | Qt::AlignVCenter, row.text);
        return;
    }
    // As a card widget, the card is clipped to its place, and its content rises with it.
    const qreal up = lift(index);
    p.save();
    p.setClipRect(row.rect, Qt::IntersectClip);
    // The resting card is tried first when there is no lift; if that call returns false, or the
    // card is raised, it is painted in full.
    if (up != 0 || !HomeKit::paintRestingCard(p, row.rect, false, this))
        HomeKit::paintCard(p, row.rect, up, false, this);
    p.restore();
    // The content rises by up to 2 points at full lift, in whole pixels; half a lift gives 1.
    const int rise = qRound(2 * up);
    if (row.kind == Row::Kind::meeting) {
        p.setFont(ViewStyle::headline());
        p.setPen(Talv::ink.on(this));
        p.drawText(row.textRect.translated(0, -rise), Qt::AlignLeft | Qt::AlignVCenter, row.text);
        p.setFont(ViewStyle::caption());
        p.setPen(Talv::muted.on(this));
        p.drawText(row.dateRect.translated(0, -rise), Qt::AlignRight | Qt::AlignVCenter, row.date);
        p.setFont(ViewStyle::callout());
        const int lineHeight = QFontMetrics(ViewStyle::callout()).lineSpacing();
        // The gap of 4 and the callout line spacing repeat what layoutFor() used for the card's
        // height; changed in one place alone, the excerpt would no longer fit its card.
        int y = row.textRect.bottom() + 1 + 4 - rise;
        for (const QString& line : row.excerpt) {
            p.drawText(QRect(row.textRect.left(), y, row.textRect.width(), lineHeight),
                       Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
        return;
    }
    QList<QTextLayout::FormatRange> selected;
    if (m_selection.row == index && m_selection.anchor != m_selection.position) {
        QTextLayout::FormatRange range;
        // A drag to the left leaves the position before the anchor, while a format range needs its
        // start and a positive length.
        range.start = std::min(m_selection.anchor, m_selection.position);
        range.length = std::abs(m_selection.position - m_selection.anchor);
        range.format.setBackground(palette().highlight());
        range.format.setForeground(palette().highlightedText());
        selected << range;
    }
    p.setPen(Talv::ink.on(this));
    row.snippet->draw(&p, row.textRect.topLeft() - QPoint(0, rise), selected);
    p.setFont(appFont());
    p.setPen(Talv::talvInk.on(this));
    p.drawText(row.appRect.translated(0, -rise), Qt::AlignRight | Qt::AlignVCenter, row.text);
    p.setFont(ViewStyle::caption());
    p.setPen(Talv::muted.on(this));
    p.drawText(row.dateRect.translated(0, -rise), Qt::AlignRight | Qt::AlignVCenter, row.date);
    // Dimmed from press to release, wherever the pointer has gone in between.
    const bool down = m_pressed && m_pressed->row == index && m_pressed->spot == Spot::copy;
    p.setPen(Talv::talvInk.on(this, down ? 0.6 : 1.0));
    p.drawText(row.copyRect.translated(0, -rise), Qt::AlignCenter, tr("Copy"));
}

} // namespace talvoren
