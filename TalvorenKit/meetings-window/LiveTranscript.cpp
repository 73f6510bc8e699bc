/*
 * Shows what is known of a meeting while it is still being recorded: a question box with its
 * latest answers, a catch-up summary, and the transcript lines. Both widgets take their content
 * from the controller and rebuild it when the controller signals a change. Questions and catch-up
 * requests go to the controller, and their results come back through those signals, not as return
 * values. Between rebuilds the widgets remember only what was on screen, which tells them what is
 * new and should be animated. The first build in each constructor therefore shows existing content
 * without movement.
 */
#include "meetings-window/LiveTranscript.h"

#include "meetings-window/MeetingsWindowKit.h"
#include "meetings/MeetingController.h"
#include "settings/TextBlanks.h"
#include "ui/Layouts.h"
#include "ui/MarkdownText.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace talvoren {

namespace {
// Boxes come in from above; rows of the transcript only fade in.
Entrance fromTop(double seconds, const QWidget* view) {
    // The offset is the widget's own preferred height, so the widget needs its content before this
    // is called; an empty panel would travel too short a way.
    return {Transition::Curve::easeOut, seconds, AppearFrom{QPointF(0, -view->sizeHint().height()), 1}};
}
} // namespace

LiveAsk::LiveAsk(MeetingController& controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* input = new Panel(Panel::Fill::secondary, 0.08, 10, this);
    auto* row = new QHBoxLayout(input);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    row->addWidget(new SymbolLabel(QStringLiteral("sparkles"), {}, ViewStyle::body(), input));
    m_field = new QLineEdit(input);
    m_field->setObjectName(QStringLiteral("liveQuestion"));
    m_field->setAccessibleName(QStringLiteral("Ask about this meeting"));
    m_field->setFrame(false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_field->setPlaceholderText(
        QStringLiteral("Ask about this meeting: \u201cWhat did they say about pricing?\u201d"));
    row->addWidget(m_field, 1);
    m_spinner = spinner(input);
    row->addWidget(m_spinner);
    m_ask = new QPushButton(tr("Ask"), input);
    m_ask->setObjectName(QStringLiteral("liveAsk"));
    row->addWidget(m_ask);
    column->addWidget(input);

    m_answers = new QVBoxLayout;
    m_answers->setSpacing(8);
    column->addLayout(m_answers);

    connect(m_field, &QLineEdit::returnPressed, this, &LiveAsk::send);
    connect(m_ask, &QPushButton::clicked, this, &LiveAsk::send);
    connect(m_field, &QLineEdit::textChanged, this, &LiveAsk::updateButton);
    connect(&m_controller, &MeetingController::liveAnswersChanged, this, &LiveAsk::rebuild);
    // Shows answers the controller already holds. m_built is still false here, so they appear
    // without an entrance.
    rebuild();
}

bool LiveAsk::isWaiting() const {
    const auto answers = m_controller.liveAnswers();
    // Only the newest question counts; an older one without an answer doesn't bring up the
    // spinner.
    return !answers.isEmpty() && !answers.last().answer;
}

QStringList LiveAsk::shownQuestions() const {
    QStringList out;
    const auto answers = m_controller.liveAnswers();
    // The last three questions, oldest first: five entries start at index 2, and two entries start
    // at 0 because of the lower limit. rebuild() uses the same window, so keep the two in step.
    for (qsizetype i = std::max<qsizetype>(0, answers.size() - 3); i < answers.size(); ++i)
        out << answers[i].question;
    return out;
}

void LiveAsk::send() {
    // Read before the field is cleared. Clearing also emits textChanged, which makes
    // updateButton() disable the Ask button.
    const QString question = m_field->text();
    m_field->clear();
    // The controller trims the question and ignores a blank one or one asked while nothing records.
    m_controller.askLive(question);
}

void LiveAsk::updateButton() {
    // The spinner takes the button's place while an answer is pending, so exactly one of them is
    // set visible.
    const bool waiting = isWaiting();
    m_spinner->setVisible(waiting);
    m_ask->setVisible(!waiting);
    m_ask->setEnabled(!TextBlanks::trimmedSpacesAndTabs(m_field->text()).isEmpty());
}

void LiveAsk::rebuild() {
    // Builds a new panel for each of the last three entries. The old m_shown tells which panels
    // are leaving and which entries are new, so it must stay untouched until the loops are done.
    const auto answers = m_controller.liveAnswers();
    const qsizetype first = std::max<qsizetype>(0, answers.size() - 3);
    // An answer pushed out by a newer one leaves with the same move, then goes with the next rebuild.
    QList<QWidget*> leaving;
    for (auto it = m_shown.cbegin(); m_built && it != m_shown.cend(); ++it) {
        // With four answers the window starts at index 1, so the panel of the first one leaves. If
        // the controller's list has been emptied, all the shown panels leave.
        const bool stays = std::any_of(answers.begin() + first, answers.end(),
                                       [&](const auto& entry) { return entry.id == it.key(); });
        if (!stays && it.value() && it.value()->isVisible()) {
            // Taken out of the layout first so that clearLayout() doesn't reach a panel that still
            // has to play its exit.
            m_answers->removeWidget(it.value());
            leaving << it.value();
        }
    }
    clearLayout(m_answers);
    for (QWidget* panel : leaving) {
        // Leaving panels go back in before the new ones are added, so they stay above them. They
        // aren't entered in the new m_shown, so a later rebuild doesn't make them leave a second
        // time.
        m_answers->addWidget(panel);
        playEntrance(panel, false, fromTop(0.2, panel));
        // A panel that is already hidden has no exit left to play, so it is deleted without
        // waiting for the next rebuild.
        if (panel->isHidden()) panel->deleteLater();
    }
    QHash<QUuid, QPointer<QWidget>> shown;
    for (qsizetype i = first; i < answers.size(); ++i) {
        const auto& entry = answers[i];
        auto* panel = new Panel(Panel::Fill::accent, 0.07, 10, this);
        auto* stack = new QVBoxLayout(panel);
        stack->setContentsMargins(10, 10, 10, 10);
        stack->setSpacing(3);
        QFont question = ViewStyle::callout();
        question.setWeight(QFont::DemiBold);
        auto* q = new WrappingLabel(entry.question, panel);
        q->setFont(question);
        stack->addWidget(q);
        // An entry without an answer shows a waiting line. When the answer arrives, the rebuild
        // makes a new panel for the same id with the text in it.
        if (entry.answer)
            stack->addWidget(new MarkdownText(*entry.answer, panel));
        else
            stack->addWidget(
                secondaryLabel(tr("Checking the last few seconds too\u2026"), ViewStyle::callout(), panel));
        m_answers->addWidget(panel);
        shown.insert(entry.id, panel);
        // Only an id that wasn't on screen gets an entrance. A question whose answer has just
        // arrived keeps its id, so its panel is replaced in place without moving.
        if (m_built && !m_shown.contains(entry.id)) {
            panel->hide();
            playEntrance(panel, true, fromTop(0.2, panel));
        }
    }
    m_shown = shown;
    m_built = true;
    updateButton();
    // The new answers' links and text come after the question field, not at the window's end.
    tabInLayoutOrder(this);
}

LiveTranscript::LiveTranscript(MeetingController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The catch-up button goes under the title on a narrow card.
    auto* header = new EndRow(6);
    auto* lead = new QHBoxLayout;
    auto* title = new QLabel(tr("Live transcript"), this);
    title->setFont(ViewStyle::headline());
    lead->addWidget(title);
    lead->addWidget(secondaryLabel(tr("updates every 30 s"), ViewStyle::caption(), this));
    lead->addStretch();
    header->addLayout(lead);
    auto* trail = new QHBoxLayout;
    m_catchUpSpinner = spinner(this);
    trail->addWidget(m_catchUpSpinner);
    m_catchUp = symbolButton(tr("Catch me up"), QStringLiteral("sparkles"), this);
    m_catchUp->setObjectName(QStringLiteral("catchUp"));
    trail->addWidget(m_catchUp);
    header->addLayout(trail);
    column->addLayout(header);

    m_ask = new LiveAsk(controller, this);
    column->addWidget(m_ask);

    m_summaryPanel = new Panel(Panel::Fill::accent, 0.08, 12, this);
    auto* summaryLayout = new QVBoxLayout(m_summaryPanel);
    summaryLayout->setContentsMargins(12, 12, 12, 12);
    m_summary = new MarkdownText({}, m_summaryPanel);
    summaryLayout->addWidget(m_summary);
    column->addWidget(m_summaryPanel);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMinimumHeight(120);
    m_scroll->setMaximumHeight(260);
    // Created without a parent because setWidget() below hands its ownership to the scroll area.
    auto* host = new QWidget;
    m_lineList = new QVBoxLayout(host);
    m_lineList->setContentsMargins(0, 0, 0, 0);
    m_lineList->setSpacing(8);
    m_scroll->setWidget(host);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns this property on; set earlier, it would be undone
    // and the host would paint over the card's background.
    host->setAutoFillBackground(false);
    column->addWidget(m_scroll);

    // What is there at first display shows as it is.
    m_summaryOn = m_controller.catchUp().has_value();
    // With m_summaryOn already matching the controller, the updateCatchUp() call at the end of the
    // constructor fills in the text but plays no entrance.
    m_summaryPanel->setVisible(m_summaryOn);
    connect(&m_scrollMotion, &Transition::changed, this,
            [this] { m_scroll->verticalScrollBar()->setValue(qRound(m_scrollMotion.value())); });
    connect(m_catchUp, &QPushButton::clicked, this, [this] { m_controller.catchMeUp(); });
    connect(&m_controller, &MeetingController::liveLinesChanged, this, [this] {
        // Compares with the number of rows last built. An unchanged count means that at most the
        // wording changed, so the rows are replaced without a fade or a scroll.
        rebuildLines(m_controller.liveLines().size() != m_lineCount);
        // The catch-up button depends on there being at least one line, so it is checked again
        // here.
        updateCatchUp();
    });
    connect(&m_controller, &MeetingController::catchUpChanged, this, &LiveTranscript::updateCatchUp);
    rebuildLines(false);
    updateCatchUp();
}

std::pair<QString, QString> LiveTranscript::split(const QString& line) {
    // At the first ":" that ends a non-empty piece; empty pieces are dropped and do not count.
    QStringList pieces;
    qsizetype start = 0;
    // Stops after the first piece, so later colons stay in the text: "You: at 10:30" gives "You"
    // and "at 10:30". In ":You: hi" the leading colon only moves the start forward, and the name
    // is still "You".
    for (qsizetype i = 0; i < line.size() && pieces.isEmpty(); ++i) {
        if (line[i] != u':') continue;
        if (i > start) pieces << line.mid(start, i - start);
        start = i + 1;
    }
    if (start < line.size()) pieces << line.mid(start);
    // A line without a colon becomes the name with an empty rest, since value() returns an empty
    // string for a missing piece.
    return {pieces.value(0), TextBlanks::trimmedSpacesAndTabs(pieces.value(1))};
}

QStringList LiveTranscript::shownLines() const {
    QStringList out;
    for (const QLabel* label : m_lineLabels)
        out << label->text();
    return out;
}

bool LiveTranscript::isSummaryShown() const {
    // Tells whether a summary is meant to be on screen. The panel's own visibility would also
    // depend on its parents being shown.
    return m_summaryOn;
}

void LiveTranscript::rebuildLines(bool scroll) {
    clearLayout(m_lineList);
    // These pointers refer to the rows just cleared from the layout, so the list has to be emptied
    // along with it.
    m_lineLabels.clear();
    QWidget* host = m_scroll->widget();
    const QStringList lines = m_controller.liveLines();
    if (lines.isEmpty()) {
        auto* empty =
            secondaryLabel(tr("The first lines appear about 30 seconds after people start talking."),
                           ViewStyle::body(), host);
        empty->setWordWrap(true);
        m_lineList->addWidget(empty);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto [name, rest] = split(lines[i]);
        // Both parts are escaped because the label renders rich text, where a "<" in someone's
        // words would be taken for a tag. Passing both to one arg() call also keeps a "%2" within
        // the name from being replaced.
        auto* label =
            new QLabel(QStringLiteral("<b>%1</b>: %2").arg(name.toHtmlEscaped(), rest.toHtmlEscaped()), host);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_lineList->addWidget(label);
        m_lineLabels << label;
        // Rows past the previous count are the new ones: going from 4 lines to 6 fades in indexes
        // 4 and 5.
        if (scroll && i >= m_lineCount) {
            label->hide();
            playEntrance(label, true, {Transition::Curve::easeOut, 0.3, {}});
        }
    }
    m_lineList->addStretch();
    // Updated only after the loop, which needs the old count to recognise new rows.
    m_lineCount = lines.size();
    if (scroll && !lines.isEmpty()) {
        // After the new rows are laid out.
        QTimer::singleShot(0, this, [this] {
            QScrollBar* bar = m_scroll->verticalScrollBar();
            // Sets the motion to the bar's present position first, so that the move to the end
            // starts from wherever the user has scrolled to.
            m_scrollMotion.animate(bar->value(), false);
            m_scrollMotion.animate(bar->maximum(), mayAnimate(this));
        });
    }
}

void LiveTranscript::updateCatchUp() {
    const bool writing = m_controller.catchingUp();
    m_catchUpSpinner->setVisible(writing);
    m_catchUp->setVisible(!writing);
    m_catchUp->setEnabled(!writing && !m_controller.liveLines().isEmpty());
    const auto summary = m_controller.catchUp();
    // Text that hasn't changed is left alone. When the summary goes away the old text stays in
    // place, so the panel doesn't empty while it leaves.
    if (summary && m_summary->text() != *summary) {
        m_summary->setText(*summary);
        tabInLayoutOrder(this);
    }
    // Only appearing and disappearing are animated; a new summary that replaces an old one just
    // changes the text.
    if (summary.has_value() == m_summaryOn) return;
    m_summaryOn = summary.has_value();
    // Runs after the text has been set, so the distance is measured from the panel's new height.
    playEntrance(m_summaryPanel, summary.has_value(), fromTop(0.25, m_summaryPanel));
}

} // namespace talvoren
