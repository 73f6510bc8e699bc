/*
 * Builds a dialog in which the user edits a private copy of a proposal and decides what becomes of
 * it. The input widgets write each change into m_proposal, and updateButtons() derives the approve
 * button's state from its title and m_running. approve() hands a snapshot to a worker thread and
 * takes the outcome back through qApp, so a result is handled even after the sheet is gone.
 * Dismiss and Not now set the cancellation token shared with that worker before they close the
 * sheet, and a late outcome is then ignored.
 */
#include "commitments/ProposalSheet.h"

#include "commitments/AgentInbox.h"
#include "platform/Async.h"
#include "ui/MarkdownText.h"
#include "ui/ModelBadge.h"
#include "ui/ViewStyle.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace talvoren {

namespace {

QString approveTitle(ActionProposal::Kind kind) {
    switch (kind) {
    case ActionProposal::Kind::email:
        return QStringLiteral("Open in Mail");
    case ActionProposal::Kind::reminder:
        return QStringLiteral("Add to Reminders");
    case ActionProposal::Kind::research:
    case ActionProposal::Kind::note:
        break;
    }
    return QStringLiteral("Copy");
}

QPlainTextEdit* editor(const QString& text, int minHeight, QWidget* parent) {
    auto* edit = new QPlainTextEdit(text, parent);
    edit->setMinimumHeight(minHeight);
    edit->setFont(ViewStyle::body());
    return edit;
}

} // namespace

// An empty title returns false because the loop never runs. Two spaces and an A pass at the third
// character.
bool ProposalSheet::canApprove(const QString& title) {
    for (const QChar c : title)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return true;
    return false;
}

// The widgets get their starting values before their signals are connected, so building the sheet
// changes nothing in m_proposal. No connected lambda captures `proposal`, which may be gone once
// the constructor returns.
ProposalSheet::ProposalSheet(const ActionProposal& proposal, Approve approve, Finish onFinish,
                             QString inboxPath, QWidget* parent)
    : QDialog(parent), m_proposal(proposal), m_approveAction(std::move(approve)),
      m_onFinish(std::move(onFinish)), m_inboxPath(std::move(inboxPath)) {
    setWindowTitle(ActionProposal::label(proposal.kind));
    setFixedWidth(580);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    QFont headerFont = ViewStyle::title3();
    headerFont.setWeight(QFont::DemiBold);
    auto* header = new SymbolLabel(ActionProposal::symbol(proposal.kind), ActionProposal::label(proposal.kind),
                                   headerFont, this);
    header->setPrimary(true);
    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(header);
    headerRow->addStretch();
    auto* credit = new ModelBadge(proposal.proposedBy, std::nullopt, this);
    credit->setObjectName(QStringLiteral("modelBadge"));
    headerRow->addWidget(credit);
    column->addLayout(headerRow);

    auto* commitment = new SymbolLabel(QStringLiteral("checklist"),
                                       QStringLiteral("For \u201C%1\u201D").arg(proposal.commitmentTask),
                                       ViewStyle::callout(), this);
    commitment->label()->setWordWrap(true);
    column->addWidget(commitment);

    auto* form = new QFormLayout;
    auto* title = new QLineEdit(proposal.title, this);
    title->setObjectName(QStringLiteral("title"));
    // updateButtons() uses m_approve and m_working, which are created further down, so code must
    // not change the title before then.
    connect(title, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_proposal.title = t;
        updateButtons();
    });
    switch (proposal.kind) {
    case ActionProposal::Kind::email: {
        // Created after the title field, so tab order by creation would start at Subject.
        auto* to = new QLineEdit(proposal.to, this);
        to->setPlaceholderText(QStringLiteral("name@example.com"));
        connect(to, &QLineEdit::textChanged, this, [this](const QString& t) { m_proposal.to = t; });
        form->addRow(tr("To"), to);
        form->addRow(tr("Subject"), title);
        auto* body = editor(proposal.body, 220, this);
        body->setAccessibleName(tr("Message"));
        connect(body, &QPlainTextEdit::textChanged, this,
                [this, body] { m_proposal.body = body->toPlainText(); });
        form->addRow(body);
        // Tab goes down the form as it reads, To first.
        setTabOrder(to, title);
        setTabOrder(title, body);
        break;
    }
    case ActionProposal::Kind::reminder: {
        form->addRow(tr("Reminder"), title);
        auto* dueRow = new QHBoxLayout;
        auto* due = new QCheckBox(tr("Due"), this);
        due->setObjectName(QStringLiteral("due"));
        due->setChecked(proposal.due.has_value());
        auto* date = new QDateEdit(this);
        date->setCalendarPopup(true);
        // Without a due date the picker holds today's date but stays hidden, and m_proposal.due
        // remains empty.
        date->setDate((proposal.due ? *proposal.due : QDateTime::currentDateTime()).toLocalTime().date());
        date->setVisible(proposal.due.has_value());
        connect(due, &QCheckBox::toggled, this, [this, date](bool on) {
            // Switching on keeps a date already set; the runner makes reminders due at 09:00.
            if (on && !m_proposal.due) m_proposal.due = QDateTime::currentDateTime();
            if (!on) m_proposal.due.reset();
            // setDate() can fire dateChanged, whose handler writes only when a due time exists, so
            // m_proposal.due is set first. Switching off forgets the date: a reminder due on 3
            // May, switched off and on again on 1 May, comes back as 1 May.
            if (m_proposal.due) date->setDate(m_proposal.due->toLocalTime().date());
            date->setVisible(on);
        });
        // Only the day changes and the local time of day is kept: 5 May at 14:30 moved to 7 May
        // stays at 14:30.
        connect(date, &QDateEdit::dateChanged, this, [this](const QDate& d) {
            if (m_proposal.due) m_proposal.due = QDateTime(d, m_proposal.due->toLocalTime().time());
        });
        dueRow->addWidget(due);
        dueRow->addWidget(date);
        dueRow->addStretch();
        form->addRow(dueRow);
        auto* body = editor(proposal.body, 80, this);
        body->setAccessibleName(tr("Notes"));
        connect(body, &QPlainTextEdit::textChanged, this,
                [this, body] { m_proposal.body = body->toPlainText(); });
        form->addRow(body);
        break;
    }
    case ActionProposal::Kind::research:
    case ActionProposal::Kind::note: {
        form->addRow(tr("Title"), title);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setMinimumHeight(160);
        scroll->setMaximumHeight(300);
        // The body can be read and copied here but not edited, so approval gets it as it came.
        // Plain text format keeps markup in it from being rendered, and setWidget() below gives
        // the label its owner.
        auto* body = new QLabel(proposal.body);
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        scroll->setWidget(body);
        form->addRow(scroll);
        // Numbered as the runner numbers them, also when a source forms no link. The layout is
        // made only when it will be added, since nothing else would own it.
        if (!proposal.sources.isEmpty()) {
            auto* links = new QVBoxLayout;
            links->setSpacing(3);
            // The index counts skipped sources too: with an empty second source of three, the
            // labels read [1] and [3].
            for (qsizetype i = 0; i < proposal.sources.size(); ++i) {
                const QUrl url(proposal.sources.at(i));
                if (!url.isValid() || proposal.sources.at(i).isEmpty()) continue;
                const QString host = url.host().isEmpty() ? proposal.sources.at(i) : url.host();
                const QString number = QStringLiteral("[%1] ").arg(i + 1);
                QLabel* link = nullptr;
                if (MarkdownText::opens(url)) {
                    // The address goes into an HTML attribute and the host into HTML text, so both
                    // are escaped; a bare quote or angle bracket could otherwise end the tag
                    // early.
                    link = new QLabel(QStringLiteral("<a href=\"%1\">%2%3</a>")
                                          .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), number,
                                               host.toHtmlEscaped()),
                                      this);
                    link->setTextFormat(Qt::RichText);
                    // QLabel does not open external links by default and only emits this signal,
                    // so a click passes through MarkdownText::open().
                    connect(link, &QLabel::linkActivated, link,
                            [](const QString& target) { MarkdownText::open(target); });
                } else {
                    // Only web sources open; any other is shown as the text it is.
                    link = new QLabel(number + proposal.sources.at(i), this);
                    // Without this QLabel guesses the format, and a source that looks like markup
                    // would be rendered.
                    link->setTextFormat(Qt::PlainText);
                }
                link->setFont(ViewStyle::caption());
                links->addWidget(link);
            }
            form->addRow(links);
        }
        break;
    }
    }
    column->addLayout(form);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setFont(ViewStyle::callout());
    m_errorLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(ViewStyle::readable(this, ViewStyle::red()).name()));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
    auto* caption = new QLabel(tr("Nothing is sent or saved until you approve."), this);
    caption->setFont(ViewStyle::caption());
    ViewStyle::setSecondary(caption);
    column->addWidget(caption);

    auto* buttons = new QHBoxLayout;
    auto* dismissButton = new QPushButton(tr("Dismiss"), this);
    dismissButton->setObjectName(QStringLiteral("dismiss"));
    auto* later = m_later = new QPushButton(tr("Not now"), this);
    later->setObjectName(QStringLiteral("notNow"));
    m_approve = new QPushButton(approveTitle(proposal.kind), this);
    m_approve->setObjectName(QStringLiteral("approve"));
    m_approve->setDefault(true);
    // While the approval runs the button shows a spinner in place of its words.
    m_working = spinner(m_approve);
    m_working->setObjectName(QStringLiteral("working"));
    m_working->hide();
    buttons->addWidget(dismissButton);
    buttons->addStretch();
    buttons->addWidget(later);
    buttons->addWidget(m_approve);
    column->addLayout(buttons);
    connect(dismissButton, &QPushButton::clicked, this, &ProposalSheet::dismissProposal);
    connect(later, &QPushButton::clicked, this, &ProposalSheet::notNow);
    connect(m_approve, &QPushButton::clicked, this, &ProposalSheet::approve);
    // Comes after the buttons and the spinner exist, since it uses them. A proposal that arrives
    // with a blank title starts with approval disabled.
    updateButtons();
}

// Both flags must go: in a dialog an auto-default button becomes the default again when it gets
// the focus, and Return would then approve.
void ProposalSheet::putOffOnReturn() {
    m_approve->setDefault(false);
    m_approve->setAutoDefault(false);
    m_later->setDefault(true);
}

void ProposalSheet::updateButtons() {
    m_approve->setEnabled(!m_running && canApprove(m_proposal.title));
    // The width is pinned while the words are still there; clearing the text first would let the
    // layout shrink the button.
    if (m_running) m_approve->setMinimumWidth(m_approve->width());
    m_approve->setText(m_running ? QString() : approveTitle(m_proposal.kind));
    m_approve->setAccessibleName(m_running ? tr("Working") : approveTitle(m_proposal.kind));
    // Centres the spinner in the button's own coordinates: a width of 120 and a spinner of 16 give
    // x = 52.
    m_working->move((m_approve->width() - m_working->width()) / 2,
                    (m_approve->height() - m_working->height()) / 2);
    m_working->setVisible(m_running);
}

// Repeats the button's conditions because callers can reach this method directly. m_running is set
// before the work starts, so a second call meanwhile returns at once.
void ProposalSheet::approve() {
    if (m_running || !canApprove(m_proposal.title) || !m_approveAction) return;
    m_running = true;
    m_error.clear();
    m_errorLabel->hide();
    updateButtons();
    // The worker gets copies, since the fields stay editable while it runs and the sheet may be
    // deleted; later edits do not reach this approval. The token's copy must share its state with
    // m_cancel, or Dismiss and Not now could not stop the work.
    const ActionProposal edited = m_proposal;
    const Approve run = m_approveAction;
    const CancellationToken cancel = m_cancel;
    struct Outcome {
        std::optional<QString> confirmation;
        QString error;
    };
    const QString inbox = m_inboxPath;
    const Finish finish = m_onFinish;
    QPointer<ProposalSheet> self(this);
    // The approval runs to its end even when the sheet closes, unless the user dismissed or put
    // off the proposal meanwhile: then nothing of it may take effect.
    Async::then(QtConcurrent::run([run, edited, cancel]() -> Outcome {
                    try {
                        return {run(edited, cancel), {}};
                    } catch (const std::exception& e) {
                        return {std::nullopt, QString::fromUtf8(e.what())};
                    }
                }),
                qApp, [self, edited, cancel, inbox, finish](const Outcome& outcome) {
                    // Dismiss has already called the finish callback and Not now must not, so a
                    // cancelled outcome, good or bad, is dropped whole.
                    if (cancel.isCancelled()) return;
                    if (outcome.confirmation) {
                        // The inbox entry goes and the callback runs even without a sheet. `self`
                        // is tested after the callback, which might have deleted the sheet.
                        AgentInbox::remove(edited.id, inbox);
                        if (finish) finish(outcome.confirmation);
                        if (self) {
                            self->m_running = false;
                            self->accept();
                        }
                        return;
                    }
                    // A failure leaves the inbox entry alone. A sheet that still exists shows the
                    // error, keeps the edits and lets the user try again.
                    if (!self) return;
                    self->m_running = false;
                    self->m_error = outcome.error;
                    self->m_errorLabel->setText(outcome.error);
                    self->m_errorLabel->show();
                    self->updateButtons();
                });
}

// The token is set first, so an approval still running cannot call m_onFinish a second time with a
// confirmation.
void ProposalSheet::dismissProposal() {
    m_cancel.cancel();
    AgentInbox::remove(m_proposal.id, m_inboxPath);
    if (m_onFinish) m_onFinish(std::nullopt);
    reject();
}

// Neither the inbox nor m_onFinish is touched. The token is not renewed, so a later decision needs
// a new sheet.
void ProposalSheet::notNow() {
    // Putting it off leaves the proposal as stored, so an approval still running must not act.
    m_cancel.cancel();
    reject();
}

} // namespace talvoren
