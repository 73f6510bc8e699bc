/*
 * Shows the stored meetings in a sidebar and the selected entry beside it, with one optional
 * string as the state both sides are built from. A click, a store change or the loading of samples
 * settles that string, then rebuildList() and rebuildDetail() run in that order. The list is
 * filled afresh on every pass, while the detail widget is kept as long as its kind stays the same.
 * The m_filling flag separates selection changes made by the code from those made by the user.
 */
#include "meetings-window/MeetingsView.h"

#include "home/DemoMeetings.h"
#include "meetings-window/AskMeetingsView.h"
#include "meetings-window/MeetingDetail.h"
#include "meetings/MeetingController.h"
#include "meetings/MeetingStore.h"
#include "settings/TrayPresence.h"
#include "ui/Symbols.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>

namespace talvoren {

namespace {

const QString ask = QStringLiteral("ask");
const QString commitments = QStringLiteral("commitments");

QFont medium(QFont font) {
    font.setWeight(QFont::Medium);
    return font;
}

// One meeting of the sidebar: title, date, minutes and status badge.
QWidget* meetingRow(const Meeting& meeting, const QLocale& locale, QWidget* parent) {
    auto* row = new QWidget(parent);
    // Mouse events pass through to the list underneath, so a click on the title or caption still
    // selects the item.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(8, 3, 8, 3);
    column->setSpacing(3);
    auto* title = new QLabel(meeting.title, row);
    title->setFont(medium(ViewStyle::body()));
    title->setWordWrap(true);
    // Caps the wrapped title at two lines, with 2 pixels to spare; a longer title is cut off
    // there.
    title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 2);
    column->addWidget(title);
    auto* caption = new QHBoxLayout;
    caption->setSpacing(6);
    caption->addWidget(secondaryLabel(MeetingsView::rowCaption(meeting, locale), ViewStyle::caption(), row));
    if (const auto badge = MeetingsView::statusBadge(meeting)) {
        auto* label = new SymbolLabel(badge->symbol, badge->text, ViewStyle::caption(), row);
        label->setObjectName(QStringLiteral("statusBadge"));
        label->setColor(badge->color);
        caption->addWidget(label);
    }
    caption->addStretch();
    column->addLayout(caption);
    return row;
}

} // namespace

MeetingsView::MeetingsView(MeetingsWindowContext& context, std::optional<QString> initialSelection,
                           QList<Knowledge::Turn> initialTurns, QWidget* parent)
    : QWidget(parent), m_context(context), m_selection(std::move(initialSelection)),
      m_initialTurns(std::move(initialTurns)) {
    setMinimumSize(760, 500);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    toolbar->addStretch();
    m_toggle = new QPushButton(this);
    m_toggle->setObjectName(QStringLiteral("toggleMeeting"));
    toolbar->addWidget(m_toggle);
    root->addLayout(toolbar);
    root->addWidget(ViewStyle::divider(this));

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* sidebar = new QWidget(split);
    sidebar->setMinimumWidth(220);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(sidebar);
    m_list->setAccessibleName(tr("Meetings"));
    m_list->setObjectName(QStringLiteral("meetingsList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSpacing(1);
    side->addWidget(m_list);

    m_empty = new QWidget(sidebar);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(11, 11, 11, 11);
    empty->setSpacing(8);
    empty->addStretch();
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("waveform.and.mic"), 30, ViewStyle::secondary(this),
                                      devicePixelRatioF()));
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* none = new QLabel(tr("No meetings yet"), m_empty);
    none->setFont(ViewStyle::headline());
    empty->addWidget(none, 0, Qt::AlignHCenter);
    auto* how = secondaryLabel({}, ViewStyle::callout(), m_empty);
    const auto sayHow = [how] {
        how->setText(tr("Press New meeting notes (top right) or use %1 during any call.")
                         .arg(TrayPresence::shared().menuPlace()));
    };
    sayHow();
    // The hint names a place that can change while the window is open, so the text is built again
    // on each signal. With the label as context, the connection ends when the label is destroyed.
    connect(&TrayPresence::shared(), &TrayPresence::changed, how, sayHow);
    how->setWordWrap(true);
    how->setAlignment(Qt::AlignCenter);
    empty->addWidget(how);
    m_sample = new QPushButton(tr("Try it with sample meetings"), m_empty);
    m_sample->setFlat(true);
    m_sample->setCursor(Qt::PointingHandCursor);
    m_sample->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; }").arg(ViewStyle::accentInk(this).name()));
    empty->addWidget(m_sample, 0, Qt::AlignHCenter);
    empty->addStretch();
    side->addWidget(m_empty);
    // Apart from the empty state, which goes once any sample landed.
    m_sampleMessage = new QLabel(sidebar);
    m_sampleMessage->setObjectName(QStringLiteral("sampleMessage"));
    m_sampleMessage->setFont(ViewStyle::callout());
    m_sampleMessage->setWordWrap(true);
    m_sampleMessage->setAlignment(Qt::AlignCenter);
    m_sampleMessage->setContentsMargins(11, 0, 11, 11);
    m_sampleMessage->hide();
    side->addWidget(m_sampleMessage);

    auto* detail = new QWidget(split);
    m_detailHost = new QVBoxLayout(detail);
    m_detailHost->setContentsMargins(0, 0, 0, 0);
    split->addWidget(sidebar);
    split->addWidget(detail);
    // Only the detail column has a stretch factor, so it takes the extra width when the window
    // grows and the sidebar keeps its size.
    split->setStretchFactor(1, 1);
    split->setSizes({260, 640});
    root->addWidget(split, 1);

    connect(m_toggle, &QPushButton::clicked, this, [this] {
        if (m_context.toggleMeeting) m_context.toggleMeeting();
    });
    connect(m_sample, &QPushButton::clicked, this, [this] {
        // After the click has returned: the load rebuilds the list holding this button.
        QTimer::singleShot(0, this, &MeetingsView::loadSamples);
    });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // clear() and setCurrentItem() in rebuildList() also fire this signal. Without the flag
        // they would overwrite the selection with whatever is current halfway through the fill and
        // start another rebuild inside the running one. A null item means that nothing is current,
        // which is not a choice by the user.
        if (m_filling || !item) return;
        setSelection(item->data(Qt::UserRole).toString());
    });
    // Queued, so the rebuild runs from the event loop and not inside the call that changed the
    // store, which may come from a widget the rebuild would replace.
    connect(&m_context.store, &MeetingStore::meetingsChanged, this, &MeetingsView::storeChanged,
            Qt::QueuedConnection);
    if (m_context.controller)
        connect(m_context.controller, &MeetingController::currentChanged, this, &MeetingsView::updateToggle);

    const QList<Meeting> meetings = m_context.store.meetings();
    // Remembered before the first notification arrives, so that storeChanged() does not take a
    // meeting that was already there for a new one and move the selection to it.
    if (!meetings.isEmpty()) m_firstId = meetings.first().id;
    updateToggle();
    rebuildList();
    rebuildDetail();
}

std::optional<MeetingsView::Badge> MeetingsView::statusBadge(const Meeting& meeting) {
    switch (meeting.status) {
    case Meeting::Status::recording:
        return Badge{QStringLiteral("Recording"), QStringLiteral("record.circle"), ViewStyle::red()};
    case Meeting::Status::processing:
        return Badge{QStringLiteral("Writing notes\u2026"), QStringLiteral("hourglass"), std::nullopt};
    case Meeting::Status::ready:
        // An unset onDevice counts as false, so such a ready meeting gets no badge.
        if (meeting.onDevice.value_or(false))
            return Badge{QStringLiteral("On-device"), QStringLiteral("lock.fill"), ViewStyle::green()};
        return std::nullopt;
    case Meeting::Status::failed:
        return Badge{QStringLiteral("Failed"), QStringLiteral("exclamationmark.triangle"),
                     Talv::systemOrange()};
    }
    return std::nullopt;
}

QString MeetingsView::rowCaption(const Meeting& meeting, const QLocale& locale) {
    QString text = Knowledge::abbreviatedDateTime(meeting.date, locale);
    // The cast drops the fraction: a duration of 2490 gives 41.5 and is shown as 41 min, and 45 is
    // shown as 0 min. A duration of zero adds nothing to the date.
    if (meeting.duration > 0) text += QStringLiteral("  \u00b7 %1 min").arg(qint64(meeting.duration / 60));
    return text;
}

void MeetingsView::setSelection(const std::optional<QString>& selection) {
    // The early return keeps a repeated click on the same entry from refilling the list.
    if (selection == m_selection) return;
    m_selection = selection;
    rebuildList();
    rebuildDetail();
}

void MeetingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloaded before the list is read, so the default selection below is picked from the current
    // records. It applies only when nothing is selected; an earlier choice survives hiding and
    // showing the window.
    m_context.store.reload();
    const QList<Meeting> meetings = m_context.store.meetings();
    if ((!m_selection || m_selection->isEmpty()) && !meetings.isEmpty()) setSelection(meetings.first().id);
}

void MeetingsView::storeChanged() {
    const QList<Meeting> meetings = m_context.store.meetings();
    const std::optional<QString> first =
        meetings.isEmpty() ? std::nullopt : std::optional(meetings.first().id);
    // Only a change of the first id can move the selection. If the list goes from A, B to C, A, B,
    // then C is selected when nothing was, or when a recording is on; otherwise a user reading B
    // stays on B. When the store becomes empty, first is nullopt and an unset selection stays
    // unset.
    if (first != m_firstId) {
        m_firstId = first;
        const bool recording = m_context.controller && m_context.controller->isRecording();
        // A recording that has just started is shown at once; other changes keep the user's choice.
        if (!m_selection || m_selection->isEmpty() || recording ||
            (!meetings.isEmpty() && meetings.first().status == Meeting::Status::recording))
            m_selection = first;
    }
    rebuildList();
    rebuildDetail();
}

void MeetingsView::updateToggle() {
    const bool recording = m_context.controller && m_context.controller->isRecording();
    m_toggle->setText(recording ? tr("Stop and write notes") : tr("New meeting notes"));
    setSymbol(m_toggle, recording ? QStringLiteral("stop.fill") : QStringLiteral("record.circle"));
    m_toggle->setToolTip(recording ? tr("Stop recording and write the notes")
                                   : tr("Start a new meeting: a fresh set of notes"));
}

void MeetingsView::rebuildList() {
    // Set for the whole fill and cleared only after setCurrentItem(), the last call that makes the
    // list emit a change of its current item.
    m_filling = true;
    m_list->clear();
    const QList<Meeting> meetings = m_context.store.meetings();
    m_list->setVisible(!meetings.isEmpty());
    m_empty->setVisible(meetings.isEmpty());
    QListWidgetItem* selected = nullptr;
    // The two fixed entries appear only when there are meetings; with an empty store the list is
    // hidden and the empty state takes its place.
    if (!meetings.isEmpty()) {
        const struct {
            QString tag, text, symbol;
        } fixed[] = {{ask, tr("Chat with your meetings"), QStringLiteral("sparkles")},
                     {commitments, tr("Open commitments"), QStringLiteral("checklist")}};
        for (const auto& entry : fixed) {
            // Selected, the row is filled with the accent: its symbol takes the selected text's colour.
            QIcon icon(Symbols::pixmap(entry.symbol, 16, ViewStyle::accent(this), devicePixelRatioF()));
            icon.addPixmap(Symbols::pixmap(entry.symbol, 16,
                                           m_list->palette().color(QPalette::HighlightedText),
                                           devicePixelRatioF()),
                           QIcon::Selected);
            auto* item = new QListWidgetItem(icon, entry.text, m_list);
            item->setFont(medium(ViewStyle::body()));
            item->setData(Qt::UserRole, entry.tag);
            item->setSizeHint(QSize(0, QFontMetrics(item->font()).height() + 16));
            // Comparing the optional with a string is false when nothing is selected, so no entry
            // is marked then.
            if (m_selection == entry.tag) selected = item;
        }
    }
    for (const Meeting& meeting : meetings) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, meeting.id);
        QWidget* row = meetingRow(meeting, m_context.locale, m_list);
        // The title may wrap onto a second line at the sidebar's width.
        const int height = row->heightForWidth(std::max(220, m_list->viewport()->width()));
        item->setSizeHint(QSize(0, height > 0 ? height : row->sizeHint().height()));
        m_list->setItemWidget(item, row);
        if (!selected && m_selection == meeting.id) selected = item;
    }
    // When no entry matches, selected is null and the list is left without a current item.
    m_list->setCurrentItem(selected);
    m_filling = false;
}

void MeetingsView::rebuildDetail() {
    const QList<Meeting> meetings = m_context.store.meetings();
    std::optional<Meeting> shown;
    QString kind = QStringLiteral("none");
    // The kind is a key for what the detail column holds, for example "meeting:42" for the id 42.
    // An id that is not in the store leaves it at "none", so deleting the selected meeting swaps
    // its detail for the placeholder.
    if (m_selection == ask) {
        kind = ask;
    } else if (m_selection == commitments) {
        kind = commitments;
    } else if (m_selection) {
        for (const Meeting& meeting : meetings)
            if (meeting.id == *m_selection) {
                shown = meeting;
                kind = QStringLiteral("meeting:") + meeting.id;
                break;
            }
    }
    // The meeting detail follows its record in the store and the chat keeps its conversation
    // while the same thing stays selected.
    if (kind == m_detailKind && m_detail) return;
    if (m_detail) {
        // The old view may be the one whose callback led here, through open, so it has to outlive
        // this call. It is hidden at once, which keeps it from showing beside its successor, and
        // deleted from the event loop.
        m_detail->hide();
        m_detail->deleteLater();
    }
    m_detailKind = kind;
    const auto open = [this](const QString& id) { setSelection(id); };
    QWidget* view = nullptr;
    if (kind == ask) {
        view = new AskMeetingsView(m_context, open, m_initialTurns, this);
    } else if (kind == commitments && m_context.commitments) {
        view = m_context.commitments(open, this);
    } else if (shown) {
        view = new MeetingDetail(m_context, *shown, this);
    } else {
        auto* label = secondaryLabel(kind == commitments ? tr("Open commitments") : tr("Select a meeting"),
                                     ViewStyle::body(), this);
        label->setAlignment(Qt::AlignCenter);
        view = label;
    }
    m_detail = view;
    m_detailHost->addWidget(view);
}

void MeetingsView::loadSamples() {
    QList<Meeting> unsaved;
    // seed() reports through unsaved the samples that could not be stored. An empty list hides the
    // message, which also clears one left by an earlier attempt.
    DemoMeetings::seed(m_context.store, {}, m_context.now(), &unsaved);
    m_sampleMessage->setText(DemoMeetings::unsavedMessage(unsaved));
    m_sampleMessage->setVisible(!unsaved.isEmpty());
    setSelection(ask);
}

} // namespace talvoren
