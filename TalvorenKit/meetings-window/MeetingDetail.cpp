/*
 * Shows one meeting and the actions on it. The constructor builds a fixed frame once, and
 * rebuild() refreshes its texts and replaces the body according to the meeting's status and the
 * chosen tab. m_meeting is a copy of the stored record: edits go to the store first and then into
 * the copy, and storeChanged() picks up changes made elsewhere. Clean-up and rewrite run off the
 * main thread under MeetingOperations and save even when this view is gone, while a Create action
 * belongs to the view and ends in a ResultSheet. The progress row shows either kind of work, with
 * the view's own action first.
 */
#include "meetings-window/MeetingDetail.h"

#include "meetings-window/LiveRecordingCard.h"
#include "meetings-window/MeetingOperations.h"
#include "meetings/MeetingNotes.h"
#include "meetings/MeetingStore.h"
#include "platform/Folders.h"
#include "platform/Questions.h"
#include "ui/DeletionQuestion.h"
#include "ui/FlowLayout.h"
#include "ui/FocusKeeper.h"
#include "ui/MarkdownText.h"
#include "ui/SettingsKit.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace talvoren {

namespace {

// The text goes into a plain-text widget, so characters that look like markup in a transcript
// appear as they are and are not interpreted.
QPlainTextEdit* readOnlyText(const QString& text, const QString& name, QWidget* parent) {
    auto* view = new QPlainTextEdit(text, parent);
    view->setAccessibleName(name);
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    view->setFont(ViewStyle::body());
    return view;
}

// A push button keeps room for its menu mark beside the text; a tool button draws it over.
QPushButton* menuButton(const QString& text, const QString& symbol, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setIcon(
        QIcon(Symbols::pixmap(symbol, 14, ViewStyle::primary(parent), parent->devicePixelRatioF())));
    // QPushButton::setMenu() does not take ownership, so the menu gets the button as its parent
    // and goes with it. Callers fill it through button->menu(): the constructor does so once for
    // Create, rebuild() each time for the templates.
    button->setMenu(new QMenu(button));
    return button;
}

// Tests the prefix alone: "Speaker 2" matches, and so does a typed name such as "Speaker Jones",
// while "speaker 2" does not. openRename() uses it to tell a numbered label from a real name.
bool isSpeakerNumber(const QString& label) {
    return label.startsWith(QLatin1String("Speaker "));
}

} // namespace

ResultSheet::ResultSheet(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), m_text(text) {
    setWindowTitle(title);
    setFixedSize(560, 420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto* heading = new QLabel(title, this);
    QFont font = ViewStyle::title3();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);
    auto* body = readOnlyText(text, title, this);
    body->setMinimumHeight(220);
    column->addWidget(body, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_close = new QPushButton(tr("Close"), this);
    m_copy = new QPushButton(tr("Copy"), this);
    // Return presses Copy and so replaces the clipboard. MeetingDetail::run() depends on this when
    // it decides whether the sheet may take the keyboard.
    m_copy->setDefault(true);
    buttons->addWidget(m_close);
    buttons->addWidget(m_copy);
    column->addLayout(buttons);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(m_text);
        m_copy->setText(tr("Copied"));
    });
}

// Only asks for the name and changes no record. The signal carries the label the popover was
// opened for, and the receiver reads the typed text from field(). A popup closes on a click
// outside it and here deletes itself on closing, so whoever keeps a pointer to it must test that
// it still exists.
RenamePopover::RenamePopover(const QString& label, const QString& name, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_label(label) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    auto* heading = new QLabel(tr("Who is ") + label + QLatin1Char('?'), this);
    heading->setFont(ViewStyle::headline());
    column->addWidget(heading);
    m_field = new QLineEdit(name, this);
    m_field->setPlaceholderText(tr("Name"));
    m_field->setAccessibleName(tr("Name for ") + label);
    m_field->setFixedWidth(200);
    column->addWidget(m_field);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_rename = new QPushButton(tr("Rename"), this);
    m_rename->setDefault(true);
    row->addWidget(m_rename);
    column->addLayout(row);
    // A default button answers Return only inside a QDialog, and this popup is a plain QWidget.
    // Without the field's own signal, Return would do nothing here.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { Q_EMIT rename(m_label); });
    connect(m_rename, &QPushButton::clicked, this, [this] { Q_EMIT rename(m_label); });
}

MeetingDetail::MeetingDetail(MeetingsWindowContext& context, const Meeting& meeting, QWidget* parent)
    : QWidget(parent), m_context(context), m_meeting(meeting),
      m_operations(MeetingOperations::of(context.store)) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);

    // The direction is not fixed: arrange() switches it between side by side and stacked as the
    // width changes.
    m_header = new QBoxLayout(QBoxLayout::LeftToRight);
    m_header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new WrappingLabel(this);
    m_title->setObjectName(QStringLiteral("meetingTitle"));
    // A QLabel guesses the format by default, so a title containing something like "<b>" would be
    // drawn as rich text.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = ViewStyle::title2();
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    titles->addWidget(m_title);
    m_date = new WrappingLabel(this);
    m_date->setFont(ViewStyle::callout());
    ViewStyle::setSecondary(m_date);
    titles->addWidget(m_date);
    m_badgeHost = new QVBoxLayout;
    m_badgeHost->setContentsMargins(0, 4, 0, 0);
    titles->addLayout(m_badgeHost);
    m_header->addLayout(titles, 1);
    m_tabPicker = new SegmentedPicker(this);
    m_tabPicker->setSegments({tr("Notes"), tr("Transcript")});
    m_tabPicker->setFixedWidth(200);
    m_header->addWidget(m_tabPicker, 0, Qt::AlignTop | Qt::AlignLeft);
    root->addLayout(m_header);

    // Holds one body at a time, the widget from buildStatusBody(). The stretch gives it the height
    // that the header, the rows and the buttons leave over.
    m_bodyHost = new QVBoxLayout;
    root->addLayout(m_bodyHost, 1);

    m_workingRow = new QWidget(this);
    auto* working = new QHBoxLayout(m_workingRow);
    working->setContentsMargins(0, 0, 0, 0);
    working->addWidget(spinner(m_workingRow));
    m_workingText = secondaryLabel({}, ViewStyle::body(), m_workingRow);
    working->addWidget(m_workingText);
    m_cancel = new QPushButton(tr("Cancel"), m_workingRow);
    m_cancel->setFlat(true);
    working->addWidget(m_cancel);
    working->addStretch();
    root->addWidget(m_workingRow);

    m_errorText = new QLabel(this);
    m_errorText->setObjectName(QStringLiteral("detailError"));
    m_errorText->setFont(ViewStyle::callout());
    m_errorText->setWordWrap(true);
    m_errorText->setStyleSheet(
        QStringLiteral("color: %1;").arg(ViewStyle::readable(this, ViewStyle::red()).name()));
    root->addWidget(m_errorText);

    // One row of buttons when they fit, else the export and copy buttons on a row of their own.
    auto* bar = new QVBoxLayout;
    bar->setSpacing(8);
    m_barTop = new QHBoxLayout;
    m_barBottom = new QHBoxLayout;
    // The leading stretch pushes Export and Copy to the right edge when arrange() moves them into
    // this row.
    m_barBottom->addStretch();
    bar->addLayout(m_barTop);
    bar->addLayout(m_barBottom);
    m_delete = symbolButton(tr("Delete"), QStringLiteral("trash"), this);
    setSymbol(m_delete, QStringLiteral("trash"), ViewStyle::red());
    m_barTop->addWidget(m_delete);
    m_barTop->addStretch();
    m_templateMenu = menuButton({}, QStringLiteral("doc.text"), this);
    m_templateMenu->setObjectName(QStringLiteral("templateMenu"));
    m_templateMenu->setToolTip(
        tr("Rewrite these notes as a sales call, interview, 1-on-1, standup or lecture"));
    m_barTop->addWidget(m_templateMenu);
    m_createMenu = menuButton(tr("Create"), QStringLiteral("sparkles"), this);
    m_createMenu->setObjectName(QStringLiteral("createMenu"));
    // The actions do not depend on the meeting, so this menu is filled once. Each item calls
    // run(), which reads m_meeting at the time of the click and not as it was here.
    for (MeetingTools::Action action : MeetingTools::allActions()) {
        QAction* item = m_createMenu->menu()->addAction(
            QIcon(Symbols::pixmap(actionSymbol(action), 14, ViewStyle::primary(this), devicePixelRatioF())),
            MeetingTools::label(action));
        connect(item, &QAction::triggered, this, [this, action] { run(action); });
    }
    m_barTop->addWidget(m_createMenu);
    m_export = new QPushButton(tr("Export Markdown\u2026"), this);
    m_barTop->addWidget(m_export);
    m_copy = new QPushButton(this);
    m_copy->setDefault(true);
    m_barTop->addWidget(m_copy);
    // With a Minimum policy the size hint is the smallest width a button accepts, so the layout
    // cannot squeeze a label to make it fit. That is why arrange() has to move buttons to a second
    // row instead.
    for (QWidget* button :
         std::initializer_list<QWidget*>{m_delete, m_templateMenu, m_createMenu, m_export, m_copy})
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    root->addLayout(bar);

    connect(m_tabPicker, &SegmentedPicker::activated, this, &MeetingDetail::setTab);
    // One button cancels two kinds of work, in the order showRunning() uses, so it ends the work
    // whose text is on screen. The view's own action is not interrupted: its number is made stale.
    // If run 3 is going, the counter becomes 4, and when the result of run 3 arrives run() drops
    // it.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_tool) {
            ++m_toolRun;
            m_tool.reset();
            showRunning();
        } else {
            m_operations.cancel(m_meeting.id);
        }
    });
    // A rewrite started in an earlier view of this meeting, or ended by its deletion, shows here.
    connect(&m_operations, &MeetingOperations::changed, this, [this](const QString& id) {
        if (id == m_meeting.id) showRunning();
    });
    connect(&m_operations, &MeetingOperations::failed, this,
            [this](const QString& id, const QString& sentence) {
                if (id == m_meeting.id) setError(sentence);
            });
    connect(m_delete, &QPushButton::clicked, this, &MeetingDetail::askDelete);
    connect(m_export, &QPushButton::clicked, this, &MeetingDetail::exportMarkdown);
    connect(m_copy, &QPushButton::clicked, this, &MeetingDetail::copy);
    // Queued, so the slot runs from the event loop after the method that saved has finished.
    // applyRename() and the finished operations have by then put the saved record into m_meeting,
    // storeChanged() finds the two equal, and the body is not built a second time.
    connect(&m_context.store, &MeetingStore::meetingsChanged, this, &MeetingDetail::storeChanged,
            Qt::QueuedConnection);

    // Work begun in an earlier view of this meeting may already be going. Its start was signalled
    // before this view was connected, so the current state is asked for once here.
    m_working = m_operations.running(m_meeting.id);
    setWorking(m_working);
    setError(std::nullopt);
    rebuild();
}

void MeetingDetail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// The header puts the Notes/Transcript picker under the title when beside it the title would be
// squeezed; the buttons take a second row when one does not hold them.
void MeetingDetail::arrange() {
    // The 40 is the left and right margin of 20 each. With the picker fixed at 200, a view 560
    // wide leaves 520 - 200 = 320 for the title and stays side by side; at 559 it leaves 319 and
    // the picker goes below.
    const int room = width() - 40;
    const QBoxLayout::Direction header =
        room - m_tabPicker->width() < 320 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_header->direction() != header) m_header->setDirection(header);
    int needed = 0, count = 0;
    // Asks isHidden() and not isVisible(), because this also runs from the constructor. Before the
    // window is shown isVisible() is false for every button and the row would seem empty, while
    // isHidden() tells only what was hidden on purpose.
    for (QWidget* button :
         std::initializer_list<QWidget*>{m_delete, m_templateMenu, m_createMenu, m_export, m_copy})
        if (!button->isHidden()) {
            needed += button->sizeHint().width();
            ++count;
        }
    // Adds 6 for each gap between the shown buttons and a fixed 24. Five buttons whose hints add
    // up to 480 need 480 + 24 + 24 = 528: a room of 528 keeps one row, 527 splits it. The max()
    // keeps the gap count from turning negative when no button is shown.
    needed += std::max(0, count - 1) * 6 + 24;
    const bool split = needed > room;
    // The row that holds Export is itself the record of the present state, so no separate flag can
    // get out of step. Export and Copy must therefore always move together.
    const bool isSplit = m_barBottom->indexOf(m_export) >= 0;
    if (split == isSplit) return;
    // addWidget() appends, and Export and Copy are the last two of the top row, so moving them in
    // this order restores the same sequence in either direction.
    for (QWidget* button : {static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_copy)}) {
        (split ? m_barTop : m_barBottom)->removeWidget(button);
        (split ? m_barBottom : m_barTop)->addWidget(button);
    }
}

MeetingDetail::~MeetingDetail() {
    if (m_popover) m_popover->close();
}

// The label is lowered because it stands inside a sentence: a label "Sales Call" gives "Rewriting
// as sales call notes…".
QString MeetingDetail::rewriteStatus(MeetingTemplate kind) {
    return QStringLiteral("Rewriting as ") + MeetingTemplates::label(kind).toLower() +
           QStringLiteral(" notes\u2026");
}

QString MeetingDetail::toolStatus(MeetingTools::Action action) {
    return QStringLiteral("Writing ") + MeetingTools::label(action).toLower() + QStringLiteral("\u2026");
}

// The switch has no default branch, so a compiler can warn when a new action is added without a
// symbol.
QString MeetingDetail::actionSymbol(MeetingTools::Action action) {
    switch (action) {
    case MeetingTools::Action::followUp:
        return QStringLiteral("envelope");
    case MeetingTools::Action::slack:
        return QStringLiteral("number");
    case MeetingTools::Action::actionItems:
        return QStringLiteral("checklist");
    case MeetingTools::Action::perPerson:
        return QStringLiteral("person.2");
    }
    return {};
}

// The source text behind the body, meaning the notes as Markdown or the transcript version on
// view. It is empty while the meeting is recording, processing or failed, because
// buildStatusBody() clears it first and sets it only for a ready meeting.
QString MeetingDetail::shownText() const {
    return m_shown;
}

// The slot gets no id, so it looks up its own record and returns when nothing in it changed.
// Without that test a change to another meeting would replace the body here and lose its scroll
// position. When the record is gone from the store, the view keeps showing its last copy.
void MeetingDetail::storeChanged() {
    const std::optional<Meeting> stored = m_context.store.meeting(m_meeting.id);
    if (!stored || *stored == m_meeting) return;
    m_meeting = *stored;
    rebuild();
}

void MeetingDetail::setTab(int tab) {
    m_tab = tab;
    rebuild();
}

// Takes its argument by value, so callers may pass m_working itself, as the constructor and
// rebuild() do. While work is shown, the buttons that could start more are disabled. The clean-up
// button exists only on the Transcript tab of a meeting without a clean transcript, hence the null
// test.
void MeetingDetail::setWorking(std::optional<QString> status) {
    m_working = std::move(status);
    m_workingRow->setVisible(m_working.has_value());
    m_workingText->setText(m_working.value_or(QString()));
    const bool idle = !m_working;
    m_templateMenu->setEnabled(idle);
    m_createMenu->setEnabled(idle);
    if (m_cleanUp) m_cleanUp->setEnabled(idle);
}

// The view's own action comes before a shared operation. Once m_tool is reset, the row falls back
// to an operation still running for this meeting, or hides.
void MeetingDetail::showRunning() {
    setWorking(m_tool ? m_tool : m_operations.running(m_meeting.id));
}

void MeetingDetail::setError(std::optional<QString> error) {
    m_error = std::move(error);
    m_errorText->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
}

// Brings every part that depends on the record, the tab or the transcript choice up to date.
// Callers set m_meeting, m_tab or m_clean first. The body is built anew each time, so what its
// widgets held, such as a scroll position, does not carry over.
void MeetingDetail::rebuild() {
    const Meeting& m = m_meeting;
    const bool ready = m.status == Meeting::Status::ready;
    m_title->setText(m.title);
    m_date->setText(MeetingsWindowText::completeDateTime(m.date, m_context.locale) +
                    (m.appName.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + m.appName));
    if (m_badge) {
        m_badge->hide();
        m_badge->deleteLater();
    }
    m_badge = nullptr;
    if (ready && m.writtenBy) {
        m_badge = new ModelBadge(*m.writtenBy, std::nullopt, this);
        m_badgeHost->addWidget(m_badge, 0, Qt::AlignLeft);
    }
    m_tabPicker->setVisible(ready);
    m_tabPicker->setCurrent(m_tab);

    QWidget* leaving = m_body;
    // These point into the old body. They are cleared before the new one is built because
    // buildStatusBody() sets only those its status and tab need, and a leftover pointer would
    // later dangle.
    m_chips.clear();
    m_cleanUp = nullptr;
    m_cleanPicker = nullptr;
    m_retry = nullptr;
    m_live = nullptr;
    m_body = buildStatusBody();
    m_bodyHost->addWidget(m_body);
    // Null on the first call, from the constructor. The old body is still alive at this point so
    // that its focus can be passed on, and it goes by deleteLater() because a signal from one of
    // its own widgets, such as the Clean / As spoken picker, may have led here.
    if (leaving) {
        // The focus in the body that goes (Stop on the live card) stays in this meeting.
        FocusKeeper::handOver(leaving, m_body, this, m_title);
        m_bodyHost->removeWidget(leaving);
        leaving->hide();
        leaving->deleteLater();
    }

    // Records being written by the recorder or the processing are never deleted from under them.
    const bool deletable = (m.status == Meeting::Status::ready || m.status == Meeting::Status::failed) &&
                           !ProcessingRegistry::contains(m.id);
    m_delete->setVisible(deletable);
    // A record without a template counts as general, so that entry is then the one marked as
    // current and disabled.
    const MeetingTemplate current = m.templateKind.value_or(MeetingTemplate::general);
    m_templateMenu->setText(MeetingTemplates::label(current));
    // Heard alone, the template's name would not say what the menu is for.
    m_templateMenu->setAccessibleName(tr("Notes template: %1").arg(MeetingTemplates::label(current)));
    m_templateMenu->setIcon(QIcon(Symbols::pixmap(MeetingsWindowText::templateSymbol(current), 14,
                                                  ViewStyle::primary(this), devicePixelRatioF())));
    QMenu* templates = m_templateMenu->menu();
    // clear() deletes the actions the menu owns, and their connections with them, so repeated
    // rebuilds do not pile up entries.
    templates->clear();
    for (MeetingTemplate kind : MeetingTemplates::allCases()) {
        QAction* item = templates->addAction(
            QIcon(Symbols::pixmap(MeetingsWindowText::templateSymbol(kind), 14, ViewStyle::primary(this),
                                  devicePixelRatioF())),
            MeetingTemplates::label(kind) + (kind == current ? QStringLiteral(" (current)") : QString()));
        item->setEnabled(kind != current);
        connect(item, &QAction::triggered, this, [this, kind] { rewrite(kind); });
    }
    for (QWidget* w : {static_cast<QWidget*>(m_templateMenu), static_cast<QWidget*>(m_createMenu),
                       static_cast<QWidget*>(m_export), static_cast<QWidget*>(m_copy)})
        w->setVisible(ready);
    m_copy->setText(m_tab == 0 ? tr("Copy Notes") : tr("Copy Transcript"));
    // Applied again with an unchanged status, because the clean-up button may have just been
    // created and would otherwise be enabled during running work.
    setWorking(m_working);
    // The buttons just shown (a recording that became ready) need their row checked again.
    arrange();
}

// Builds the body for the current status and returns it; rebuild() puts it in place. It also fills
// m_shown and the pointers to the widgets it creates, which the caller must have cleared. The tab
// matters only for a ready meeting.
QWidget* MeetingDetail::buildStatusBody() {
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const Meeting& m = m_meeting;
    m_shown.clear();
    switch (m.status) {
    case Meeting::Status::recording: {
        // The card with its answers and catch-up is taller than the pane: the pane scrolls.
        auto* scroll = new QScrollArea(body);
        scroll->setObjectName(QStringLiteral("liveScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Has no parent yet: setWidget() below makes the scroll area its owner.
        auto* host = new QWidget;
        auto* stack = new QVBoxLayout(host);
        stack->setContentsMargins(0, 0, 0, 0);
        m_live = new LiveRecordingCard(m_context, m.id, host);
        stack->addWidget(m_live);
        stack->addStretch();
        scroll->setWidget(host);
        scroll->viewport()->setAutoFillBackground(false);
        // Must come after setWidget(), which turns this property on for the widget it is given.
        // Set earlier, it would be undone and the page would get a filled background.
        host->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
        break;
    }
    case Meeting::Status::processing: {
        auto* row = new QHBoxLayout;
        row->addWidget(spinner(body), 0, Qt::AlignTop);
        auto* status = new WrappingLabel(body);
        status->setText(tr("Transcribing, telling voices apart and writing notes\u2026"));
        status->setFont(ViewStyle::body());
        status->setWordWrap(true);
        ViewStyle::setSecondary(status);
        row->addWidget(status, 1);
        column->addLayout(row);
        column->addStretch();
        break;
    }
    case Meeting::Status::failed: {
        auto* warning =
            new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                            m.error.value_or(tr("Something went wrong")), ViewStyle::body(), body);
        warning->setObjectName(QStringLiteral("failure"));
        warning->setColor(QColor(0xFF, 0x95, 0x00));
        warning->label()->setWordWrap(true);
        column->addWidget(warning);
        if (m_context.store.hasAudio(m.id)) {
            m_retry = new QPushButton(tr("Retry"), body);
            connect(m_retry, &QPushButton::clicked, this, &MeetingDetail::retry);
            column->addWidget(m_retry, 0, Qt::AlignLeft);
        }
        column->addStretch();
        break;
    }
    case Meeting::Status::ready: {
        if (!m.speakers().isEmpty()) column->addWidget(buildSpeakers(body));
        if (m_tab == 1) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            if (m.cleanTranscript) {
                m_cleanPicker = new SegmentedPicker(body);
                m_cleanPicker->setSegments({tr("Clean"), tr("As spoken")});
                m_cleanPicker->setFixedWidth(180);
                // Segment 0 is the clean text, segment 1 the text as spoken. The position is set
                // before the connection is made, so setting it cannot reach the slot that
                // rebuilds.
                m_cleanPicker->setCurrent(m_clean ? 0 : 1);
                connect(m_cleanPicker, &SegmentedPicker::activated, this, [this](int index) {
                    m_clean = index == 0;
                    rebuild();
                });
                row->addWidget(m_cleanPicker);
                row->addWidget(secondaryLabel(m_clean ? tr("Grammar and fillers fixed; who said what kept.")
                                                      : tr("Exactly as transcribed."),
                                              ViewStyle::caption(), body));
            } else {
                m_cleanUp =
                    symbolButton(tr("Make it grammatically correct"), QStringLiteral("wand.and.stars"), body);
                connect(m_cleanUp, &QPushButton::clicked, this, &MeetingDetail::cleanUp);
                row->addWidget(m_cleanUp);
            }
            row->addStretch();
            column->addLayout(row);
        }
        if (m_tab == 0) {
            auto* scroll = new QScrollArea(body);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* host = new QWidget;
            auto* notes = new QVBoxLayout(host);
            notes->setContentsMargins(0, 0, 8, 0);
            // At its own height: the page scrolls, the lines never spread apart.
            notes->addWidget(new MarkdownText(m.notes, host), 0, Qt::AlignTop);
            notes->addStretch();
            scroll->setWidget(host);
            scroll->viewport()->setAutoFillBackground(false);
            host->setAutoFillBackground(false);
            column->addWidget(scroll, 1);
            m_shown = m.notes;
        } else {
            // m_clean is only a wish: it stays on for a meeting without a clean transcript, and
            // the spoken text is then shown. copy() makes the same choice, so the two conditions
            // must be changed together or the clipboard would differ from the screen.
            m_shown = m_clean && m.cleanTranscript ? *m.cleanTranscript : m.transcript.text();
            column->addWidget(readOnlyText(m_shown, tr("Transcript"), body), 1);
        }
        break;
    }
    }
    return body;
}

// Makes one chip for each speaker, shown on both tabs of a ready meeting. "You" gets a disabled
// chip without a pencil, since the user's own label is not renamed here.
QWidget* MeetingDetail::buildSpeakers(QWidget* parent) {
    auto* row = new QWidget(parent);
    // The chips wrap onto more lines when a call had many voices or the pane is narrow.
    auto* layout = new FlowLayout(6, row);
    layout->setContentsMargins(0, 0, 0, 0);
    QFont caption = ViewStyle::caption();
    caption.setWeight(QFont::DemiBold);
    layout->addWidget(secondaryLabel(tr("Speakers"), caption, row));
    for (const QString& label : m_meeting.speakers()) {
        auto* chip = new QToolButton(row);
        const bool you = label == QLatin1String("You");
        chip->setText(you ? label : label + QStringLiteral("  \u270e"));
        // The pencil is a picture; a screen reader says what pressing the chip does.
        chip->setAccessibleName(you ? label : tr("Rename %1").arg(label));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setIcon(QIcon(Symbols::pixmap(you ? QStringLiteral("person.fill") : QStringLiteral("person"),
                                            12, ViewStyle::primary(row), devicePixelRatioF())));
        chip->setFont(ViewStyle::callout());
        chip->setEnabled(!you);
        // The chip's text may end in the pencil, so the bare label is kept as a property too.
        chip->setProperty("speaker", label);
        connect(chip, &QToolButton::clicked, this, [this, label, chip] { openRename(label, chip); });
        layout->addWidget(chip);
        m_chips << chip;
    }
    return row;
}

// A numbered label starts with an empty field, ready for a name; a real name is filled in so that
// it can be corrected. An earlier popover is closed first, which leaves one at a time. The new one
// opens 4 pixels under the chip, in screen coordinates because it is a window of its own.
void MeetingDetail::openRename(const QString& label, QToolButton* chip) {
    if (m_popover) m_popover->close();
    m_popover = new RenamePopover(label, isSpeakerNumber(label) ? QString() : label, this);
    connect(m_popover, &RenamePopover::rename, this, &MeetingDetail::applyRename);
    m_popover->adjustSize();
    m_popover->move(chip->mapToGlobal(QPoint(0, chip->height() + 4)));
    m_popover->show();
    m_popover->field()->setFocus();
}

void MeetingDetail::applyRename(const QString& label) {
    if (!m_popover) return;
    // Read before any close(), since closing the popover also schedules its deletion.
    const QString typed = m_popover->field()->text();
    if (!MeetingTools::canRename(label, typed)) {
        m_popover->close();
        return;
    }
    const Meeting updated = MeetingTools::rename(m_meeting, label, typed);
    m_context.store.save(updated);
    const QString name = typed.trimmed();
    if (m_context.learnVoice) {
        // The voice is looked up in the renamed record under the trimmed new name, not under the
        // old label. For "Speaker 2" renamed to " Guest " the key is "Guest"; when there is no
        // voice under it, the name is passed on with an empty print.
        std::optional<VoicePrint> print;
        if (updated.voices && updated.voices->contains(name)) print = updated.voices->value(name);
        m_context.learnVoice(name, print);
    }
    m_popover->close();
    m_meeting = updated;
    rebuild();
}

// Whatever the worker needs is copied on the main thread before it starts, so it reads neither
// m_meeting nor the context. The result is used only if finish() accepts the token that begin()
// returned.
void MeetingDetail::cleanUp() {
    setError(std::nullopt);
    const QString id = m_meeting.id;
    const quint64 token = m_operations.begin(id, tr("Making the transcript grammatically correct\u2026"));
    const QString transcript = m_meeting.transcript.text();
    const MeetingSettings settings = m_context.settings();
    MeetingStore* store = &m_context.store;
    const QPointer<MeetingOperations> operations(&m_operations);
    const QPointer<MeetingDetail> view(this);
    // Tied to the store, not the view: opening another meeting meanwhile still saves the result to
    // the one it started on, and the view shown for it then follows the store.
    runOffMain<QString>(
        store, [transcript, settings] { return MeetingTools::cleanTranscript(transcript, settings); },
        [view, operations, token, id, store](const std::variant<QString, QString>& result) {
            // Both alternatives of the variant are QString, so they can be told apart only by
            // index: 0 is the text, 1 the error sentence.
            const auto* text = std::get_if<0>(&result);
            // The order matters: finish() is called for a failure as well and gets its sentence,
            // and only after that does a missing text end the callback. Testing the text first
            // would leave a failed operation marked as running.
            if (!operations ||
                !operations->finish(id, token, text ? std::nullopt : std::optional(std::get<1>(result))) ||
                !text)
                return;
            // Changes this one field of the record as stored now, so edits made during the work
            // are kept. Nothing comes back when the record could not be updated, and the view is
            // then left alone.
            const std::optional<Meeting> saved =
                store->update(id, [&](Meeting& meeting) { meeting.cleanTranscript = *text; });
            if (!saved || !view || view->m_meeting.id != id) return;
            view->m_meeting = *saved;
            view->m_clean = true;
            view->rebuild();
        });
}

// Follows the same path as cleanUp(), with the clean transcript as the source when there is one.
// The view's copy is replaced only after the store has accepted the new notes.
void MeetingDetail::rewrite(MeetingTemplate kind) {
    setError(std::nullopt);
    const QString id = m_meeting.id;
    const quint64 token = m_operations.begin(id, rewriteStatus(kind));
    const QString source = m_meeting.cleanTranscript.value_or(m_meeting.transcript.text());
    const MeetingSettings settings = m_context.settings();
    MeetingStore* store = &m_context.store;
    const QPointer<MeetingOperations> operations(&m_operations);
    const QPointer<MeetingDetail> view(this);
    // Saved whether or not the view still lives, as the clean-up above.
    runOffMain<MeetingNotes::Written>(
        store, [source, settings, kind] { return MeetingNotes::write(source, settings, kind); },
        [view, operations, token, id, store,
         kind](const std::variant<MeetingNotes::Written, QString>& result) {
            const auto* written = std::get_if<0>(&result);
            if (!operations ||
                !operations->finish(id, token, written ? std::nullopt : std::optional(std::get<1>(result))) ||
                !written)
                return;
            // Applied to the record as stored now, so a rename made meanwhile is kept.
            const std::optional<Meeting> saved = store->update(id, [&](Meeting& meeting) {
                meeting.notes = written->notes;
                meeting.templateKind = kind;
                meeting.writtenBy = written->writtenBy;
                // A title taken from the calendar stays. Otherwise the new title replaces the old
                // one, if the rewrite supplied any.
                if (written->title && !meeting.calendarTitle) meeting.title = *written->title;
            });
            if (!saved || !view || view->m_meeting.id != id) return;
            view->m_meeting = *saved;
            view->rebuild();
        });
}

// Unlike cleanUp() and rewrite(), this is tied to the view and changes no record: the text goes to
// a sheet and is not stored. The worker gets its own copy of the meeting, because m_meeting can be
// replaced while it runs.
void MeetingDetail::run(MeetingTools::Action action) {
    setError(std::nullopt);
    m_tool = toolStatus(action);
    showRunning();
    const quint64 run = ++m_toolRun;
    const Meeting start = m_meeting;
    const MeetingSettings settings = m_context.settings();
    runOffMain<QString>(
        this, [start, settings, action] { return MeetingTools::run(action, start, settings); },
        [this, run, action](const std::variant<QString, QString>& result) {
            // Drops a result that was cancelled or overtaken, before it can touch the progress
            // row, which may by now belong to other work.
            if (run != m_toolRun) return;
            m_tool.reset();
            showRunning();
            if (const auto* text = std::get_if<0>(&result)) {
                if (m_sheet) m_sheet->deleteLater();
                m_sheet = new ResultSheet(MeetingTools::label(action), *text, this);
                m_sheet->setAttribute(Qt::WA_DeleteOnClose);
                // The answer comes a while after the click: a user who went on in another
                // program keeps the keyboard there, and Return there never copies over their
                // clipboard.
                if (window()->isActiveWindow()) {
                    m_sheet->open();
                } else {
                    Questions::showUnasked(*m_sheet, MeetingTools::label(action) + tr(" is ready"));
                }
            } else {
                setError(std::get<1>(result));
            }
        });
}

void MeetingDetail::exportMarkdown() {
    if (!m_context.exportPath) return;
    // The copy is taken before the path is asked for, so the suggested name and the written text
    // come from the same version even if the record changes in between. An empty path ends the
    // export without an error.
    const Meeting meeting = m_meeting;
    const QString path = m_context.exportPath(this, MeetingsWindowText::exportName(meeting));
    if (path.isEmpty()) return;
    // The notes are the meeting's words: readable by the user only, wherever they are saved.
    QString why;
    if (!Folders::writeOwnFile(path, MeetingsWindowText::exportMarkdown(meeting, m_context.locale).toUtf8(),
                               &why))
        setError(tr("Couldn't export the notes: %1").arg(why));
}

// Notes are copied under their title as a Markdown heading, "# Title", a blank line and then the
// notes; a transcript is copied without one.
void MeetingDetail::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    const QString text =
        m_tab == 0 ? QStringLiteral("# ") + m_meeting.title + QStringLiteral("\n\n") + m_meeting.notes
                   : (m_clean && m_meeting.cleanTranscript ? *m_meeting.cleanTranscript
                                                           : m_meeting.transcript.text());
    clipboard->setText(text);
    m_copy->setText(tr("Copied"));
    // The label is chosen when the timer fires, so a switch of tab within the 1.5 seconds still
    // gives the right text. With the view as context, the timer does nothing once the view is
    // gone.
    QTimer::singleShot(1500, this,
                       [this] { m_copy->setText(m_tab == 0 ? tr("Copy Notes") : tr("Copy Transcript")); });
}

// The function and the id are copied, so the worker does not reach into the view. The returned
// value is ignored: a new status shows up here when the store reports the changed record.
void MeetingDetail::retry() {
    if (!m_context.process) return;
    const QString id = m_meeting.id;
    auto process = m_context.process;
    runOffMain<bool>(
        this,
        [process, id] {
            process(id);
            return true;
        },
        [](const std::variant<bool, QString>&) {});
}

void MeetingDetail::askDelete() {
    auto* box = new DeletionQuestion(tr("Delete \u201c%1\u201d?").arg(m_meeting.title),
                                     tr("Its notes, transcript and audio are removed. This can't be undone."),
                                     tr("Delete"), this, QMessageBox::Warning);
    box->setObjectName(QStringLiteral("confirmDelete"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QString id = m_meeting.id;
    // open() returns at once and finished() comes however the box is closed, so the answer has to
    // be asked for. The id is captured because the record is fetched again by it below.
    connect(box, &QMessageBox::finished, this, [this, box, id] {
        if (!box->confirmed()) return;
        // Checked again: the meeting may have gone back to processing while the question showed.
        const std::optional<Meeting> stored = m_context.store.meeting(id);
        if (!stored || ProcessingRegistry::contains(id) ||
            (stored->status != Meeting::Status::ready && stored->status != Meeting::Status::failed))
            return;
        // Removes the record as stored now, not the view's copy. This view does not close itself:
        // storeChanged() finds no record and leaves the page as it is.
        m_context.store.remove(*stored);
    });
    box->open();
}

} // namespace talvoren
