/*
 * Shows the commitments page: agent proposals waiting for approval, then the commitments in
 * sections by urgency, with ticks, links to their meetings and next steps. load fills the list
 * from memory, the saved file or the parsed notes, and in the last case has a worker organise it.
 * Methods change the members and then call rebuild, which redraws the content from them. Workers
 * get copies, and their results come back through handlers that check whether the page still
 * exists and, for loads, whether a newer one has begun.
 */
#include "commitments/CommitmentsView.h"

#include "commitments/WrappingButton.h"
#include "meetings/MeetingStore.h"
#include "platform/Async.h"
#include "platform/Preferences.h"
#include "platform/Questions.h"
#include "settings/DateStyle.h"
#include "ui/AccessibleRoles.h"
#include "ui/Layouts.h"
#include "ui/ModelBadge.h"
#include "ui/SettingsKit.h"
#include "ui/Symbols.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"
#include "ui/WrappingLabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QtConcurrent>

#include <algorithm>

namespace talvoren {

namespace {

// The last organised list, shared by all pages so that reopening one needs no model. It is good as
// long as `key` equals the cache key of the current meetings. No lock guards it, so it must stay
// on the main thread.
struct Cache {
    QString key;
    QList<Commitments::Item> items;
    QString model;
};
// The number of the latest load started on any page: an older organising run finishing later
// must not overwrite what a newer one stored.
quint64 latestLoad = 0;

std::optional<Cache>& cache() {
    static std::optional<Cache> value;
    return value;
}

// A tool button showing a symbol in one colour instead of a text character.
void setIconSymbol(QToolButton* button, const QString& symbol, int size, const QColor& color) {
    button->setIcon(QIcon(Symbols::pixmap(symbol, size, color, button->devicePixelRatioF())));
    button->setIconSize(QSize(size, size));
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new WrappingLabel(text, parent);
    label->setFont(ViewStyle::caption());
    ViewStyle::setSecondary(label);
    return label;
}

// What the organising worker hands back. Exceptions are turned into values there: a list on
// success, otherwise the cancelled flag or an error text.
struct Result {
    std::optional<Commitments::Organized> organized;
    QString error;
    bool cancelled = false;
};

} // namespace

// Empties the list in memory and leaves the saved file alone, so the next load may still find its
// result there.
void CommitmentsView::clearCache() {
    cache().reset();
}

CommitmentsView::CommitmentsView(MeetingStore& store, Preferences& preferences, Services services,
                                 std::function<void(const QString&)> select, QWidget* parent)
    : QWidget(parent), m_store(store), m_preferences(preferences), m_services(std::move(services)),
      m_select(std::move(select)) {
    m_ticked = Commitments::ticked(m_preferences);
    m_proposals = AgentInbox::load(m_services.inboxPath);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    // No Tab stop: a button that opens the page hands it the focus, and its title, intro and
    // status are heard.
    header->setObjectName(QStringLiteral("paneHeading"));
    header->setAccessibleName(tr("Open commitments"));
    m_heading = header;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 16, 24, 16);
    headerColumn->setSpacing(6);
    // The title with the picker and the refresh button beside it, or above them in a narrow pane.
    m_top = new QBoxLayout(QBoxLayout::LeftToRight);
    m_top->setSpacing(8);
    auto* title = new QLabel(tr("Open commitments"), header);
    title->setFont(ViewStyle::serif(22));
    m_top->addWidget(title);
    m_top->addStretch();
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    m_top->addLayout(top);
    m_whose = new SettingsKit::SegmentedPicker(header);
    m_whose->setObjectName(QStringLiteral("mineOnly"));
    m_whose->setSegments({tr("Mine"), tr("Everyone")});
    // Segment 0 is "Mine" and 1 "Everyone"; the handler below and setMineOnly rely on this order.
    m_whose->setCurrent(m_mineOnly ? 0 : 1);
    m_whose->setFixedWidth(170);
    connect(m_whose, &SettingsKit::SegmentedPicker::activated, this,
            [this](int index) { setMineOnly(index == 0); });
    top->addWidget(m_whose);
    auto* again = new QToolButton(header);
    again->setObjectName(QStringLiteral("readAgain"));
    setIconSymbol(again, QStringLiteral("arrow.clockwise"), 16, ViewStyle::secondary(this));
    again->setToolTip(tr("Read the notes again"));
    again->setAccessibleName(tr("Read the notes again"));
    again->setAutoRaise(true);
    connect(again, &QToolButton::clicked, this, [this] { load(true); });
    top->addWidget(again);
    top->addStretch();
    headerColumn->addLayout(m_top);
    m_intro = tr("Every action item from every meeting in one list: duplicates merged, deadlines turned into "
                 "dates, and items a later meeting says are done marked done.");
    auto* intro = new WrappingLabel(m_intro, header);
    intro->setFont(ViewStyle::callout());
    intro->setWordWrap(true);
    ViewStyle::setSecondary(intro);
    headerColumn->addWidget(intro);
    // While organising: a spinner and who reads; after: the credit badge of the model that did.
    m_reading = new QWidget(header);
    auto* reading = new QHBoxLayout(m_reading);
    reading->setContentsMargins(0, 0, 0, 0);
    reading->setSpacing(8);
    reading->addWidget(spinner(m_reading));
    m_readingText = caption(QString(), m_reading);
    reading->addWidget(m_readingText, 1);
    headerColumn->addWidget(m_reading);
    m_badgeRow = new QHBoxLayout;
    m_badgeRow->setContentsMargins(0, 0, 0, 0);
    headerColumn->addLayout(m_badgeRow);
    m_status = caption(QString(), header);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    headerColumn->addWidget(m_status);
    outer->addWidget(header);
    outer->addWidget(ViewStyle::divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    m_content = new QVBoxLayout(body);
    m_content->setContentsMargins(24, 24, 24, 24);
    m_content->setSpacing(22);
    scroll->setWidget(body);
    // Must follow setWidget, which switches the body's background filling on. Off again, the
    // page's own background shows through.
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // Looks every three seconds for proposals that others put in the inbox. The timer runs between
    // showEvent and hideEvent, so a hidden page reads nothing.
    m_inboxTick.setInterval(3000);
    connect(&m_inboxTick, &QTimer::timeout, this, [this] { readInbox(true); });
    // Queued, so the page reads the store after the code that changed it has returned to the event
    // loop.
    connect(&m_store, &MeetingStore::meetingsChanged, this, &CommitmentsView::storeChanged,
            Qt::QueuedConnection);
    // Draws the page without commitments; the first load waits for showEvent, so building a page
    // starts no model.
    rebuild();
}

CommitmentsView::~CommitmentsView() {
    // Stops a load the page began by itself. A re-read the user asked for has a token of its own
    // and runs on.
    m_autoLoad.cancel();
}

void CommitmentsView::showEvent(QShowEvent*) {
    m_inboxTick.start();
    // Runs at each showing. With unchanged meetings the list comes from memory or the file, and a
    // load that hiding the page cut short is started again.
    load(false);
}

void CommitmentsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Under 520 pixels the picker and refresh button move below the title.
    const QBoxLayout::Direction direction = width() < 520 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_top->direction() != direction) m_top->setDirection(direction);
}

void CommitmentsView::hideEvent(QHideEvent*) {
    m_inboxTick.stop();
    m_autoLoad.cancel();
}

void CommitmentsView::storeChanged() {
    // The key covers the ids and notes of ready meetings, so other changes, a new title for
    // example, just redraw. A hidden page starts no model either: its next showEvent loads.
    if (isVisible() && Commitments::cacheKey(m_store.meetings()) != m_key)
        load(false);
    else
        rebuild();
}

// Tries the cheapest source first: memory, then the saved file, then the parsed notes, which are
// shown at once while the model works on them. `force` skips the first two and asks the model
// again even though nothing changed.
void CommitmentsView::load(bool force) {
    const QList<Meeting> meetings = m_store.meetings();
    const QString key = Commitments::cacheKey(meetings);
    // Counted up even when the list then comes from memory, so any run still going, on this page
    // or another, becomes outdated. m_generation remembers which number was this page's own.
    const quint64 generation = ++latestLoad;
    m_generation = generation;
    m_key = key;
    // The old token is cancelled before it is replaced; afterwards the running worker could no
    // longer be reached.
    m_autoLoad.cancel();
    m_autoLoad = CancellationToken();
    // An earlier load of this page is cancelled or outdated: its result is never shown.
    m_organizing = false;
    // A load the user asked for is not stopped by the page going away.
    const CancellationToken cancel = force ? CancellationToken() : m_autoLoad;
    if (!force) {
        // The key must match too: the list in memory may belong to an earlier state of the notes.
        if (cache() && cache()->key == key) {
            m_items = cache()->items;
            m_model = cache()->model;
            rebuild();
            return;
        }
        const Commitments::Current saved = Commitments::current(meetings, m_services.commitmentsFile);
        // A model is named when the file's key matches the meetings. Without one, `saved` holds
        // just parsed notes and the code below goes on to the model.
        if (saved.model) {
            m_items = saved.items;
            m_model = saved.model;
            // Passes the file's list on to memory, so the next showing does not read the file.
            cache() = Cache{key, saved.items, *saved.model};
            rebuild();
            return;
        }
    }
    // The parsed items are what the user sees while the model reads and what stays if it fails.
    m_items = Commitments::parse(meetings);
    m_model.reset();
    m_note.reset();
    if (m_items.isEmpty()) {
        rebuild();
        return;
    }
    // A missing canOrganize counts as a yes; a missing organize means there is nothing to ask.
    if (!m_services.organize || (m_services.canOrganize && !m_services.canOrganize())) {
        m_note = tr("Add a model in Settings to merge duplicates, date deadlines and spot finished items.");
        rebuild();
        return;
    }
    m_organizing = true;
    rebuild();
    const auto organize = m_services.organize;
    // The worker gets its own copies of items, meetings and functions, because the page may change
    // or be destroyed while it runs.
    const QList<Commitments::Item> parsed = m_items;
    const QString file = m_services.commitmentsFile;
    QPointer<CommitmentsView> self(this);
    // The handler is tied to qApp, not to the page, so it also runs once the page is gone and can
    // store a forced re-read. Cancelled is caught ahead of the general exception, which keeps a
    // stop from being shown as an error.
    Async::then(QtConcurrent::run([organize, parsed, meetings, cancel]() -> Result {
                    try {
                        return {organize(parsed, meetings, cancel), {}, false};
                    } catch (const Cancelled&) {
                        return {std::nullopt, {}, true};
                    } catch (const std::exception& e) {
                        return {std::nullopt, QString::fromUtf8(e.what()), false};
                    }
                }),
                qApp, [self, generation, key, file, cancel](Result result) {
                    // A cancelled load leaves the cache and the file as they were, whatever it returned.
                    if (cancel.isCancelled()) result = {std::nullopt, {}, true};
                    // If load 4 is running and another page starts load 5, the result of 4 is
                    // dropped, but its page still has generation 4 and must take its spinner down.
                    // If the same page started 5, its generation is 5 and the spinner belongs to
                    // that load.
                    if (generation != latestLoad) {
                        if (self && generation == self->m_generation) {
                            self->m_organizing = false;
                            self->rebuild();
                        }
                        return;
                    }
                    if (result.organized) {
                        // A re-read the user asked for is stored even when the page has gone.
                        cache() = Cache{key, result.organized->items, result.organized->model};
                        Commitments::save(
                            Commitments::Saved{key, result.organized->items, result.organized->model}, file);
                    }
                    // Everything above works without the page; from here on its members are used.
                    if (!self) return;
                    self->m_organizing = false;
                    if (result.organized) {
                        self->m_items = result.organized->items;
                        self->m_model = result.organized->model;
                        self->rebuild();
                    } else if (!result.cancelled) {
                        // m_items still holds the parsed items from the start of the load, so a
                        // failure costs the merging and not the list.
                        self->tell(tr("Showing the items as written in your notes (%1).").arg(result.error));
                    } else {
                        self->rebuild();
                    }
                });
}

// Shows a note in the status line and has it spoken as well. Nothing is spoken for a hidden page,
// though the note is there when it is shown again.
void CommitmentsView::tell(const QString& note) {
    m_note = note;
    rebuild();
    if (isVisible() && m_services.announce) m_services.announce(note);
}

void CommitmentsView::setMineOnly(bool mineOnly) {
    m_mineOnly = mineOnly;
    m_whose->setCurrent(mineOnly ? 0 : 1);
    rebuild();
}

// Ticks are stored at once and the item moves between sections in the redraw. On a merged item the
// change covers the ids of all its sources.
void CommitmentsView::toggle(const Commitments::Item& item) {
    m_ticked = Commitments::toggled(item, m_ticked);
    Commitments::setTicked(m_preferences, m_ticked);
    rebuild();
}

void CommitmentsView::readInbox(bool onlyWhenChanged) {
    const QList<ActionProposal> read = AgentInbox::load(m_services.inboxPath);
    // The timer comes by every few seconds. Without this check each pass would rebuild all rows
    // and take the keyboard focus from the one in use.
    if (onlyWhenChanged && read == m_proposals) return;
    m_proposals = read;
    rebuild();
}

void CommitmentsView::nextStep(const Commitments::Item& item) {
    // One draft at a time: m_thinking holds the id of the item being worked on until the handler
    // clears it.
    if (m_thinking) return;
    if (!m_services.propose) {
        m_note = tr("Couldn't work out a next step: %1").arg(tr("no model can draft it."));
        rebuild();
        return;
    }
    m_thinking = item.id;
    rebuild();
    const auto propose = m_services.propose;
    const QList<Meeting> meetings = m_store.meetings();
    const QString inbox = m_services.inboxPath;
    struct Proposed {
        std::optional<ActionProposal> proposal;
        QString error;
        bool cancelled = false;
    };
    QPointer<CommitmentsView> self(this);
    // No token is passed: the draft goes on when the page is hidden or closed, and the handler
    // still puts it in the inbox.
    Async::then(QtConcurrent::run([propose, item, meetings]() -> Proposed {
                    try {
                        return {propose(item, meetings), {}, false};
                    } catch (const Cancelled&) {
                        return {std::nullopt, {}, true};
                    } catch (const std::exception& e) {
                        return {std::nullopt, QString::fromUtf8(e.what()), false};
                    }
                }),
                qApp, [self, inbox](const Proposed& result) {
                    QString error;
                    // Stored before the check for the page, so a finished draft waits in the inbox
                    // even if nobody is there to review it. `error` is filled for the message
                    // below.
                    const bool added = result.proposal && AgentInbox::add(*result.proposal, inbox, &error);
                    if (!self) return;
                    self->m_thinking.reset();
                    if (result.proposal && !added) {
                        self->tell(tr("Couldn't save the next step: %1").arg(error));
                        return;
                    }
                    if (result.proposal) {
                        // Reads the inbox back and opens the review with the stored entry; a
                        // proposal no longer found there opens no sheet.
                        self->readInbox(false);
                        for (const ActionProposal& p : self->m_proposals)
                            if (p.id == result.proposal->id) {
                                self->reviewLate(p);
                                break;
                            }
                    } else if (!result.cancelled) {
                        self->tell(tr("Couldn't work out a next step: %1").arg(result.error));
                        return;
                    }
                    // The branches that call tell return early, since tell has already redrawn the
                    // page.
                    self->rebuild();
                });
}

// Opens the sheet straight away, as it follows the user's own click. A proposal that arrives by
// itself goes through reviewLate.
void CommitmentsView::review(const ActionProposal& proposal) {
    makeSheet(proposal);
    m_sheet->open();
}

void CommitmentsView::reviewLate(const ActionProposal& proposal) {
    makeSheet(proposal);
    // The model answers a while after the click: a user who went on in another program keeps the
    // keyboard there, and Return there never approves the step.
    if (window()->isActiveWindow()) {
        m_sheet->open();
        return;
    }
    m_sheet->putOffOnReturn();
    Questions::showUnasked(*m_sheet, tr("%1 is ready").arg(m_sheet->windowTitle()));
}

void CommitmentsView::makeSheet(const ActionProposal& proposal) {
    // A page has one sheet at most: an earlier one is deleted when control is back in the event
    // loop, not while its own code may be running.
    if (m_sheet) m_sheet->deleteLater();
    QPointer<CommitmentsView> self(this);
    m_sheet = new ProposalSheet(
        proposal, m_services.approve,
        [self](const std::optional<QString>& sentence) {
            if (!self) return;
            // Closing without a sentence clears the old note. The inbox is read again in both
            // cases, because the sheet may have removed the proposal.
            self->m_note = sentence;
            self->readInbox(false);
            if (sentence) self->tell(*sentence);
        },
        m_services.inboxPath, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks the window this page is in and lets unrelated windows of the app go on.
    m_sheet->setWindowModality(Qt::WindowModal);
}

QList<Commitments::Item> CommitmentsView::sorted(QList<Commitments::Item> items) {
    // Dated items come first, the earliest on top; equal dates put the newer meeting first.
    // Undated items follow, newest meeting first. An item due on the 3rd thus stands above one due
    // on the 5th, and both above one with no date.
    std::stable_sort(items.begin(), items.end(), [](const Commitments::Item& a, const Commitments::Item& b) {
        if (a.dueDate && b.dueDate) {
            if (*a.dueDate != *b.dueDate) return *a.dueDate < *b.dueDate;
            return a.meetingDate > b.meetingDate;
        }
        // Here at most one of the two has a date, and that one goes first.
        if (a.dueDate || b.dueDate) return a.dueDate.has_value();
        return a.meetingDate > b.meetingDate;
    });
    return items;
}

QStringList CommitmentsView::shownRows() const {
    QStringList out;
    // Reads the texts back from the labels themselves and finds them by the object names rebuild
    // gives, "section" and "task". Renaming those empties this list.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->objectName() == QLatin1String("section") || label->objectName() == QLatin1String("task"))
            out << label->text();
    return out;
}

// Throws the content away and builds it again from the members, so callers must set the members
// first. Header widgets stay and just get new texts, which keeps the focus on them. Button
// handlers capture copies of their item or proposal, since the lists may be replaced before the
// click.
void CommitmentsView::rebuild() {
    clearLayout(m_content);
    QWidget* host = m_content->parentWidget();

    const QString modelName = m_services.modelName ? m_services.modelName() : tr("The model");
    m_reading->setVisible(m_organizing);
    m_readingText->setText(tr("%1 is reading %2 meetings…").arg(modelName).arg(m_store.meetings().size()));
    clearLayout(m_badgeRow);
    // No badge while organising, for a list that is just parsed, or for an empty credit, which
    // organize returns when it had no items.
    if (!m_organizing && m_model && !m_model->isEmpty()) {
        auto* badge = new ModelBadge(*m_model, std::nullopt, m_reading->parentWidget());
        badge->setObjectName(QStringLiteral("modelBadge"));
        m_badgeRow->addWidget(badge);
        m_badgeRow->addStretch();
    }
    m_status->setText(m_note.value_or(QString()));
    m_status->setVisible(m_note.has_value());
    // Kept as the page shows, for the focus a button hands it; while the title has the focus a
    // change would be said again whole, and news is told on its own.
    if (!m_heading->hasFocus())
        m_heading->setAccessibleDescription(AccessibleRoles::sentences(
            {m_intro, m_organizing ? m_readingText->text() : QString(), m_note.value_or(QString())}));

    if (!m_proposals.isEmpty()) {
        auto* inbox = new QWidget(host);
        inbox->setObjectName(QStringLiteral("inbox"));
        auto* column = new QVBoxLayout(inbox);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* heading = new QHBoxLayout;
        auto* title = new QLabel(tr("Waiting for your approval"), inbox);
        title->setFont(ViewStyle::headline());
        heading->addWidget(title);
        heading->addWidget(caption(QString::number(m_proposals.size()), inbox));
        heading->addStretch();
        column->addLayout(heading);
        // Walks the inbox backwards, so the entry added last is on top.
        for (auto it = m_proposals.crbegin(); it != m_proposals.crend(); ++it) {
            const ActionProposal proposal = *it;
            auto* card = new QWidget(inbox);
            card->setObjectName(QStringLiteral("proposal"));
            card->setAttribute(Qt::WA_StyledBackground);
            // The selector names the card, so the rounded background is not inherited by the
            // labels and buttons inside it.
            card->setStyleSheet(
                QStringLiteral("#proposal { background: %1; border-radius: 10px; }")
                    .arg(ViewStyle::withAlpha(ViewStyle::accent(this), 0.08).name(QColor::HexArgb)));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(10, 10, 10, 10);
            row->setSpacing(10);
            auto* kind = new QLabel(card);
            kind->setPixmap(Symbols::pixmap(ActionProposal::symbol(proposal.kind), 18, ViewStyle::accent(this),
                                            devicePixelRatioF()));
            kind->setFixedWidth(20);
            kind->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            row->addWidget(kind, 0, Qt::AlignTop);
            auto* text = new QVBoxLayout;
            text->setSpacing(4);
            auto* name = new WrappingLabel(proposal.title, card);
            text->addWidget(name);
            text->addWidget(caption(ActionProposal::label(proposal.kind) + QStringLiteral(" for \u201C") +
                                        proposal.commitmentTask + QStringLiteral("\u201D"),
                                    card));
            text->addWidget(new ModelBadge(proposal.proposedBy, std::nullopt, card), 0, Qt::AlignLeft);
            row->addLayout(text, 1);
            auto* reviewButton = new QPushButton(tr("Review…"), card);
            connect(reviewButton, &QPushButton::clicked, this, [this, proposal] { review(proposal); });
            row->addWidget(reviewButton, 0, Qt::AlignTop);
            auto* dismiss = new QToolButton(card);
            setIconSymbol(dismiss, QStringLiteral("xmark"), 12, ViewStyle::secondary(this));
            dismiss->setToolTip(tr("Dismiss"));
            dismiss->setAccessibleName(tr("Dismiss"));
            dismiss->setAutoRaise(true);
            // Takes the id along rather than a position, which would be wrong once another
            // proposal is added or removed. The forced read then redraws the page without the
            // card.
            connect(dismiss, &QToolButton::clicked, this, [this, id = proposal.id] {
                AgentInbox::remove(id, m_services.inboxPath);
                readInbox(false);
            });
            row->addWidget(dismiss, 0, Qt::AlignTop);
            column->addWidget(card);
        }
        m_content->addWidget(inbox);
    }

    // Taken once, so that every row is judged against the same moment even around midnight. The
    // function is called without a check and must be set.
    const QDateTime now = m_services.now();
    QMap<int, QList<Commitments::Item>> sections;
    int passed = 0;
    for (const Commitments::Item& item : m_items) {
        // Items without an owner count as the user's, or nobody would see them under "Mine".
        // agentText filters by the same rule, so the two should change together.
        if (m_mineOnly && !(item.owner.isEmpty() || item.owner == QLatin1String("You"))) continue;
        ++passed;
        sections[int(Commitments::bucket(item, Commitments::isTicked(item, m_ticked), now))] << item;
    }
    // Held back while organising, when the spinner already says that work is going on. The text
    // depends on why nothing is left: no items at all, or none that pass the owner filter.
    if (passed == 0 && !m_organizing) {
        auto* empty =
            new QLabel(m_items.isEmpty() ? tr("No action items in your meeting notes yet.")
                                         : tr("Nothing assigned to you. Switch to Everyone to see the rest."),
                       host);
        empty->setObjectName(QStringLiteral("empty"));
        ViewStyle::setSecondary(empty);
        m_content->addWidget(empty);
    }
    // What the sections and their rows are drawn on, for red that reads there.
    const QColor ground = palette().color(QPalette::Window);
    const QColor cardFill = ViewStyle::secondary(this, 0.06);
    // The order of allBuckets is the order of the sections on the page, and an empty bucket gets
    // no heading.
    for (const Commitments::Bucket bucket : Commitments::allBuckets()) {
        const QList<Commitments::Item> rows = sorted(sections.value(int(bucket)));
        if (rows.isEmpty()) continue;
        const bool done = bucket == Commitments::Bucket::done;
        auto* section = new QWidget(host);
        auto* column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* heading = new QHBoxLayout;
        auto* title = new QLabel(Commitments::title(bucket), section);
        title->setObjectName(QStringLiteral("section"));
        title->setFont(ViewStyle::headline());
        if (bucket == Commitments::Bucket::overdue)
            title->setStyleSheet(QStringLiteral("color: %1;").arg(ViewStyle::redInk(ground).name()));
        heading->addWidget(title);
        heading->addWidget(caption(QString::number(rows.size()), section));
        heading->addStretch();
        column->addLayout(heading);
        for (const Commitments::Item& item : rows) {
            auto* card = new QWidget(section);
            card->setObjectName(QStringLiteral("commitment"));
            card->setAttribute(Qt::WA_StyledBackground);
            card->setStyleSheet(QStringLiteral("#commitment { background: %1; border-radius: 10px; }")
                                    .arg(cardFill.name(QColor::HexArgb)));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(10, 10, 10, 10);
            row->setSpacing(10);
            auto* tick = new QToolButton(card);
            tick->setObjectName(QStringLiteral("tick"));
            tick->setAutoRaise(true);
            setIconSymbol(tick, done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 20,
                          done ? ViewStyle::green() : ViewStyle::secondary(this));
            // Each row's buttons carry its commitment: four rows are not four of the same "Mark done".
            tick->setAccessibleName(
                AccessibleRoles::actionOn(done ? tr("Done") : tr("Mark done"), item.task));
            // Who and when, as the row shows them under the task: the tick is the row's first stop.
            const QString owner = item.owner.isEmpty() ? tr("No owner") : item.owner;
            // A resolved date is shown in the user's locale; otherwise the phrase from the notes
            // stands, such as "before the launch". With neither, both the description and the
            // calendar label leave the due part out.
            const QString due = item.dueDate
                                    ? DateStyle::userLocale().toString(item.dueDate->toLocalTime().date(),
                                                                       QStringLiteral("ddd, MMM d"))
                                    : item.due;
            QStringList facts{Commitments::title(bucket), owner};
            if (!due.isEmpty()) facts << due;
            tick->setAccessibleDescription(facts.join(QStringLiteral(", ")));
            // An item marked done by the notes or the model cannot be reopened here: toggling
            // changes the stored ticks, and doneNote would remain.
            tick->setEnabled(!item.doneNote);
            connect(tick, &QToolButton::clicked, this, [this, item] { toggle(item); });
            row->addWidget(tick, 0, Qt::AlignTop);
            auto* text = new QVBoxLayout;
            text->setSpacing(5);
            auto* task = new WrappingLabel(item.task, card);
            task->setObjectName(QStringLiteral("task"));
            task->setWordWrap(true);
            if (done) {
                QFont f = task->font();
                f.setStrikeOut(true);
                task->setFont(f);
                ViewStyle::setSecondary(task);
            }
            text->addWidget(task);
            auto* meta = new QHBoxLayout;
            meta->setSpacing(10);
            // Each as wide as its words, side by side from the leading edge.
            const auto metaLabel = [card](const QString& symbol, const QString& words) {
                auto* label = new SymbolLabel(symbol, words, ViewStyle::caption(), card);
                label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
                return label;
            };
            meta->addWidget(metaLabel(item.owner == QLatin1String("You") ? QStringLiteral("person.fill")
                                                                         : QStringLiteral("person"),
                                      owner));
            if (!due.isEmpty()) {
                auto* dueLabel = metaLabel(QStringLiteral("calendar"), due);
                // The red is chosen against the card's translucent fill laid over the window
                // colour, as that is what lies behind this label. The section title uses the bare
                // window colour.
                if (item.dueDate && bucket == Commitments::Bucket::overdue)
                    dueLabel->setColor(ViewStyle::redInk(Talv::over(cardFill, ground)));
                meta->addWidget(dueLabel);
            }
            auto* open = new WrappingButton(
                item.meetingTitle + QStringLiteral(" (") +
                    DateStyle::abbreviated(item.meetingDate.toLocalTime().date()) +
                    QStringLiteral(")"),
                card);
            open->setObjectName(QStringLiteral("openMeeting"));
            open->setFont(ViewStyle::caption());
            open->setIcon(QIcon(Symbols::pixmap(QStringLiteral("doc.text"), 12, ViewStyle::accent(this),
                                                devicePixelRatioF())));
            open->setCursor(Qt::PointingHandCursor);
            connect(open, &QPushButton::clicked, this, [this, id = item.meetingID] {
                // The page does not open meetings itself: it passes the id to the function its
                // creator gave, which may be empty.
                if (m_select) m_select(id);
            });
            meta->addStretch();
            text->addLayout(meta);
            // On a line of its own: a meeting's title may be long.
            text->addWidget(open);
            if (!item.alsoIn.isEmpty())
                text->addWidget(
                    caption(tr("Also came up in %1").arg(item.alsoIn.join(QStringLiteral(", "))), card));
            if (item.doneNote) {
                auto* doneNote =
                    new SymbolLabel(QStringLiteral("checkmark.seal"), *item.doneNote, ViewStyle::caption(), card);
                doneNote->setColor(ViewStyle::green());
                text->addWidget(doneNote);
            }
            row->addLayout(text, 1);
            // An open row shows the spinner if its draft is being made, else the button. Done rows
            // get neither.
            if (!done && m_thinking == item.id) {
                QWidget* working = spinner(card);
                working->setObjectName(QStringLiteral("thinking"));
                working->setToolTip(tr("%1 is choosing a next step…").arg(modelName));
                row->addWidget(working, 0, Qt::AlignTop);
            } else if (!done) {
                auto* next = new QPushButton(tr("Next step"), card);
                next->setObjectName(QStringLiteral("nextStep"));
                next->setAccessibleName(AccessibleRoles::actionOn(tr("Next step"), item.task));
                next->setIcon(QIcon(Symbols::pixmap(QStringLiteral("sparkles"), 14, ViewStyle::primary(this),
                                                    devicePixelRatioF())));
                // Disabled on all rows while any draft is running, matching the check at the start
                // of nextStep.
                next->setEnabled(!m_thinking);
                next->setToolTip(tr("%1 drafts the follow-up email, a reminder or a research brief. "
                                    "You approve it before anything happens.")
                                     .arg(modelName));
                connect(next, &QPushButton::clicked, this, [this, item] { nextStep(item); });
                row->addWidget(next, 0, Qt::AlignTop);
            }
            column->addWidget(card);
        }
        m_content->addWidget(section);
    }
    // Takes up the spare height, so a few sections stay at the top instead of spreading over the
    // page.
    m_content->addStretch();
}

} // namespace talvoren
