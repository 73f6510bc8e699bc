/*
 * Shows a chat about meetings: a header, a scrolling conversation and a field for the next
 * question. m_turns holds the conversation, and rebuild() makes the widgets anew from it, so a
 * change goes into m_turns or m_asking first and rebuild() follows. send() adds a turn and has
 * Knowledge::converse answer it off the main thread; partial() puts the text that streams in into
 * that turn, and the final result replaces it. Turns are found again by id, since the list can be
 * emptied while a question runs. m_asking allows one question at a time.
 */
#include "meetings-window/AskMeetingsView.h"

#include "meetings/MeetingStore.h"
#include "settings/TextBlanks.h"
#include "ui/FlowLayout.h"
#include "ui/Layouts.h"
#include "ui/StreamingText.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace talvoren {

// Each text is both a button's label and the question sent when that button is clicked.
const QStringList& AskMeetingsView::suggestions() {
    static const QStringList list{
        QStringLiteral("What did we decide this week?"), QStringLiteral("What are my action items?"),
        QStringLiteral("What did the client ask for?"), QStringLiteral("Summarise my last meeting")};
    return list;
}

// `open` is called with a meeting's id when a source under an answer is clicked; it may be empty,
// and the click then does nothing. Turns passed in are shown at once and become the history of the
// next question.
AskMeetingsView::AskMeetingsView(MeetingsWindowContext& context, std::function<void(const QString&)> open,
                                 QList<Knowledge::Turn> initialTurns, QWidget* parent)
    : QWidget(parent), m_context(context), m_open(std::move(open)), m_turns(std::move(initialTurns)) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 16, 24, 16);
    headerColumn->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(tr("Chat with your meetings"), header);
    title->setFont(ViewStyle::serif(22));
    titleRow->addWidget(title);
    titleRow->addStretch();
    m_newChat = symbolButton(tr("New chat"), QStringLiteral("square.and.pencil"), header);
    m_newChat->setFlat(true);
    m_newChat->setObjectName(QStringLiteral("newChat"));
    titleRow->addWidget(m_newChat);
    headerColumn->addLayout(titleRow);
    auto* subtitle =
        secondaryLabel(tr("Answers come only from your notes, cite the meeting they came from, and "
                          "remember the conversation so far."),
                       ViewStyle::callout(), header);
    subtitle->setWordWrap(true);
    headerColumn->addWidget(subtitle);
    // Stays empty here: rebuild() puts the badge in and replaces it each time.
    m_badgeHost = new QVBoxLayout;
    m_badgeHost->setContentsMargins(0, 2, 0, 0);
    headerColumn->addLayout(m_badgeHost);
    root->addWidget(header);
    root->addWidget(ViewStyle::divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* host = new QWidget;
    m_conversation = new QVBoxLayout(host);
    m_conversation->setContentsMargins(24, 24, 24, 24);
    m_conversation->setSpacing(18);
    m_scroll->setWidget(host);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The range changes after the layout has run, later than the code that added the text. If the
    // maximum was 400 when scrollToBottom() ran and the layout then makes it 650, this moves the
    // bar on to 650.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followBottom) bar->setValue(maximum);
    });
    // Qt emits this for the user's own actions on the bar and not for setValue(), so the view's
    // own scrolling does not end the following. scrollToBottom() turns it on again.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { m_followBottom = false; });
    // QScrollArea::setWidget() turns on the background fill of the widget it is given, so these
    // two lines must come after it.
    m_scroll->viewport()->setAutoFillBackground(false);
    host->setAutoFillBackground(false);
    root->addWidget(m_scroll, 1);
    root->addWidget(ViewStyle::divider(this));

    auto* composer = new QHBoxLayout;
    composer->setContentsMargins(24, 14, 24, 14);
    composer->setSpacing(10);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("chatQuestion"));
    m_field->setAccessibleName(tr("Ask a follow-up"));
    m_field->setPlaceholderText(tr("Ask a follow-up\u2026 e.g. and who owns that?"));
    m_field->setMinimumHeight(30);
    composer->addWidget(m_field, 1);
    m_send = new QToolButton(this);
    m_send->setObjectName(QStringLiteral("chatSend"));
    m_send->setAutoRaise(true);
    m_send->setIconSize(QSize(22, 22));
    m_send->setIcon(QIcon(Symbols::pixmap(QStringLiteral("arrow.up.circle.fill"), 22, ViewStyle::accent(this),
                                          devicePixelRatioF())));
    m_send->setToolTip(tr("Send"));
    composer->addWidget(m_send);
    root->addLayout(composer);

    // A question still running is not cancelled here. Its result finds no turn with its id and is
    // dropped, and until it comes m_asking stays set: the status row is shown in place of the
    // suggestions and nothing can be sent.
    connect(m_newChat, &QPushButton::clicked, this, [this] {
        m_turns.clear();
        rebuild();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &AskMeetingsView::send);
    connect(m_send, &QToolButton::clicked, this, &AskMeetingsView::send);
    // Covers edits of the text; a change of m_asking reaches the button through rebuild().
    connect(m_field, &QLineEdit::textChanged, this, [this] { m_send->setEnabled(canSend()); });
    // Needs the badge's place, the scroll area, the conversation's layout and both buttons, so it
    // comes after they are all made.
    rebuild();
    m_field->setFocus();
}

AskMeetingsView::~AskMeetingsView() {
    // The conversation goes with the view; a request still running has no one to answer.
    if (m_asking) m_cancel.cancel();
}

// The length is taken after trimming: "why" can be sent, "ok" followed by spaces cannot. send()
// makes the same check itself, because Return in the field reaches it even while the button is
// disabled.
bool AskMeetingsView::canSend() const {
    return !m_asking && TextBlanks::trimmedSpacesAndTabs(m_field->text()).size() >= 3;
}

// The row exists from the rebuild() that finds a question without any answer text until the next
// rebuild().
bool AskMeetingsView::isStatusRowShown() const {
    return m_statusRow != nullptr;
}

// The badges under the answers, in the conversation's order; the one in the header is not among
// them.
QStringList AskMeetingsView::badges() const {
    QStringList out;
    for (const ModelBadge* badge : m_badges)
        out << badge->text();
    return out;
}

// The pointer leads into m_turns and holds only until that list changes, so callers look the turn
// up by id each time. Null when the turn has been cleared away.
Knowledge::Turn* AskMeetingsView::find(const QUuid& id) {
    for (Knowledge::Turn& turn : m_turns)
        if (turn.id == id) return &turn;
    return nullptr;
}

void AskMeetingsView::send() {
    const QString question = TextBlanks::trimmedSpacesAndTabs(m_field->text());
    if (question.size() < 3 || m_asking) return;
    m_field->clear();
    m_asking = true;
    // Copied before the new turn is added: the question is handed to converse() on its own and
    // must not be in the history as well.
    const QList<Knowledge::Turn> history = m_turns;
    Knowledge::Turn turn;
    turn.question = question;
    const QUuid id = turn.id;
    m_turns << turn;
    rebuild();

    // A new token for each question. With the old one kept, a question stopped earlier would make
    // a later failure look stopped too, and its error would not be shown.
    m_cancel = CancellationToken();
    Knowledge::Asking asking;
    asking.choose = m_context.settings().chooser();
    asking.now = m_context.now();
    asking.locale = m_context.locale;
    asking.cancel = m_cancel;
    const QList<Meeting> meetings = m_context.store.meetings();
    QPointer<AskMeetingsView> self(this);
    // Called on the main thread while the answer streams in.
    const auto onPartial = [self, id](const QString& text) {
        if (self) self->partial(id, text);
    };
    // Runs from the sending to the handling of the result on this side, so the time shown includes
    // any wait in between. Shared, as it must outlive this method.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    runOffMain<Knowledge::Answer>(
        this,
        [history, question, meetings, onPartial, asking] {
            // Works on copies alone, so m_turns can change on the main thread meanwhile.
            return Knowledge::converse(history, question, meetings, onPartial, asking);
        },
        [this, id, clock](const std::variant<Knowledge::Answer, QString>& result) {
            if (Knowledge::Turn* asked = find(id)) {
                if (const auto* answer = std::get_if<0>(&result)) {
                    asked->answer = answer->text;
                    asked->sources = answer->sources;
                    asked->model = answer->model;
                    asked->seconds = clock->elapsed() / 1000.0;
                } else if (!m_cancel.isCancelled()) {
                    // The error text stands in the answer's place, over anything streamed so far.
                    // A stopped question skips this: it keeps the text that had arrived, and is
                    // not marked as failed.
                    asked->answer = std::get<1>(result);
                    asked->failed = true;
                }
            }
            // Cleared before rebuild(), which reads it for the status row and the send button.
            m_asking = false;
            rebuild();
            m_field->setFocus();
        });
}

void AskMeetingsView::partial(const QUuid& id, const QString& text) {
    Knowledge::Turn* turn = find(id);
    if (!turn) return;
    // Must be read before the answer is set. The first text needs a rebuild(), which makes the
    // answer's bubble and drops the status row; later texts go straight into the widget already
    // there.
    const bool first = turn->answer.isEmpty();
    turn->answer = text;
    const QPointer<StreamingText> shown = m_answerTexts.value(id);
    if (!first && shown)
        shown->setText(text);
    else
        rebuild();
    scrollToBottom();
}

// The bottom stays in view until the user scrolls: the conversation's height is only known once
// its layout has run, so the scroll follows every change of its range until then.
void AskMeetingsView::scrollToBottom() {
    m_followBottom = true;
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
}

// `answer` is null for a question's bubble. For an answer, its text widget, source chips and badge
// are also noted in the members that rebuild() empties, so this is to be called from there.
QWidget* AskMeetingsView::bubble(const QString& role, const QString& text, bool mine,
                                 const Knowledge::Turn* answer, QWidget* parent) {
    auto* panel = new Panel(mine ? Panel::Fill::secondary : Panel::Fill::accent, 0.08, 12, parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    QFont roleFont = ViewStyle::caption();
    roleFont.setWeight(QFont::DemiBold);
    column->addWidget(secondaryLabel(role, roleFont, panel));
    if (answer) {
        // An answer grows as it streams in; only what arrives is laid out again.
        auto* body = new StreamingText(text, panel);
        body->setFont(ViewStyle::body());
        if (answer->failed) body->setTextColor(ViewStyle::readable(this, ViewStyle::red()));
        column->addWidget(body);
        m_answerTexts.insert(answer->id, body);
    } else {
        auto* body = new QLabel(text, panel);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setFont(ViewStyle::body());
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(body);
    }
    if (answer && !answer->sources.isEmpty()) {
        auto* chips = new QWidget(panel);
        auto* flow = new FlowLayout(6, chips);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const Meeting& source : answer->sources) {
            auto* chip = new QToolButton(chips);
            chip->setText(Knowledge::label(source, m_context.locale));
            chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            chip->setFont(ViewStyle::caption());
            chip->setIcon(QIcon(Symbols::pixmap(QStringLiteral("doc.text"), 12, ViewStyle::primary(panel),
                                                devicePixelRatioF())));
            chip->setProperty("meeting", source.id);
            // The click comes long after this loop, when the turn may be gone, so the handler
            // keeps its own copy of the id.
            const QString meetingId = source.id;
            connect(chip, &QToolButton::clicked, this, [this, meetingId] {
                if (m_open) m_open(meetingId);
            });
            flow->addWidget(chip);
            m_chips << chip;
        }
        column->addWidget(chips);
    }
    if (answer && answer->model) {
        // 2340 ms is stored as 2.34 and shown as "2.3 s"; a turn without a time gets the model
        // alone.
        const std::optional<QString> extra =
            answer->seconds ? std::optional(QString::asprintf("%.1f s", *answer->seconds)) : std::nullopt;
        auto* badge = new ModelBadge(*answer->model, extra, panel);
        m_badges << badge;
        column->addWidget(badge, 0, Qt::AlignLeft);
    }
    return panel;
}

void AskMeetingsView::rebuild() {
    clearLayout(m_conversation);
    // These point to widgets of the layout just cleared, so they are emptied before anything new
    // is noted in them.
    m_suggestions.clear();
    m_chips.clear();
    m_badges.clear();
    m_answerTexts.clear();
    m_statusRow = nullptr;
    m_stop = nullptr;
    QWidget* host = m_scroll->widget();

    if (m_badge) {
        // deleteLater() acts once control is back in the event loop; without hide() the old badge
        // would be seen beside the new one until then.
        m_badge->hide();
        m_badge->deleteLater();
    }
    m_badge = nullptr;
    if (const auto credit = m_context.modelCredit()) {
        m_badge = new ModelBadge(*credit, std::nullopt, this);
        m_badgeHost->addWidget(m_badge, 0, Qt::AlignLeft);
    }
    m_newChat->setVisible(!m_turns.isEmpty());

    if (m_turns.isEmpty() && !m_asking) {
        auto* empty = new QWidget(host);
        empty->setMaximumWidth(460);
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* heading = new QLabel(tr("Ask anything about your meetings"), empty);
        heading->setFont(ViewStyle::headline());
        column->addWidget(heading);
        for (const QString& suggestion : suggestions()) {
            auto* button = symbolButton(suggestion, QStringLiteral("sparkles"), empty);
            button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 7px 10px; }"));
            button->setMinimumHeight(32);
            connect(button, &QPushButton::clicked, this, [this, suggestion] {
                // Goes through the field, as send() takes its question from there.
                m_field->setText(suggestion);
                send();
            });
            column->addWidget(button);
            m_suggestions << button;
        }
        m_conversation->addWidget(empty, 0, Qt::AlignHCenter);
    }
    for (const Knowledge::Turn& turn : m_turns) {
        auto* entry = new QWidget(host);
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(bubble(tr("You"),
                                 turn.question.isEmpty() ? QStringLiteral("\u2026") : turn.question, true,
                                 nullptr, entry));
        // A turn without answer text shows its question alone.
        if (!turn.answer.isEmpty())
            column->addWidget(bubble(QStringLiteral("Talvoren"), turn.answer, false, &turn, entry));
        m_conversation->addWidget(entry);
    }
    // The last turn is the one being asked. Once its first text has come, the rebuild() from
    // partial() leaves this row out, and Stop with it.
    if (m_asking && (m_turns.isEmpty() || m_turns.last().answer.isEmpty())) {
        m_statusRow = new QWidget(host);
        auto* row = new QHBoxLayout(m_statusRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(spinner(m_statusRow));
        row->addWidget(secondaryLabel(tr("Reading your notes\u2026"), ViewStyle::body(), m_statusRow));
        m_stop = new QPushButton(tr("Stop"), m_statusRow);
        m_stop->setFlat(true);
        // Asks for the stop and no more: the row stays, and m_asking with it, until the result
        // comes back to send()'s handler.
        connect(m_stop, &QPushButton::clicked, this, [this] { m_cancel.cancel(); });
        row->addWidget(m_stop);
        row->addStretch();
        m_conversation->addWidget(m_statusRow);
    }
    m_conversation->addStretch();
    m_send->setEnabled(canSend());
    scrollToBottom();
}

} // namespace talvoren
