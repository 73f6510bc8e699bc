/*
 * Seeds the meeting store with sample meetings, lets the models work on them when cloud use is
 * possible, and writes up to four numbered pictures of the meetings window and the next-step
 * sheet. The order matters: runModels saves the organised commitments and a proposed next step to
 * storage and returns the chat turns, and the views are built only after that. Without cloud use
 * the model steps are skipped, and the fourth picture is drawn only if the inbox already holds a
 * proposal.
 */
#include "cli/Commands.h"

#include "commitments/AgentInbox.h"
#include "commitments/CommitmentAgent.h"
#include "commitments/Commitments.h"
#include "commitments/ProposalSheet.h"
#include "eval/ViewImage.h"
#include "knowledge/Knowledge.h"
#include "meetings-window/MeetingsView.h"
#include "meetings/MeetingStore.h"
#include "platform/Folders.h"
#include "settings/AppAppearance.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

// Asked when the run has no --question.
const QString defaultQuestion = QStringLiteral("What do I still owe Acme, and is it late?");
// Sizes before the doubling in capture: 1280 by 800 becomes a picture of 2560 by 1600 pixels.
const QSize meetingsSize(1280, 800);
const QSize sheetSize(580, 640);

// Shows `view` at `size` in a titled window far left of every screen, lets the run loop serve it
// for `settle` seconds, then writes it at twice its size in pixels into `folder` as `name`.
void capture(Run& run, QWidget* view, const QSize& size, double settle, const QString& folder,
             const QString& name) {
    // The layout makes `view` a child of this window, so capture takes ownership and the view is
    // deleted on every way out. Callers pass a new widget and keep no pointer to it.
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setFixedSize(size);
    window->move(-5000, 0);
    window->show();
    run.sleep(settle);
    // Whatever the settle time, the posted layouts and repaints are served before the picture.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QImage image = ViewImage::draw(*window, 2);
    if (image.isNull()) return;
    ViewImage::write(image, QDir(folder).filePath(name));
    window->hide();
    run.print(QStringLiteral("rendered ") + name);
}

// An item without an owner counts as the user's own, and one with a done note is left out. The
// task is lowercased first, so "Send ACME the quote" matches.
bool isMineAboutAcme(const Commitments::Item& item) {
    return (item.owner.isEmpty() || item.owner == QLatin1String("You")) && !item.doneNote &&
           item.task.toLower().contains(QLatin1String("acme"));
}

// Runs three steps: organise the commitments, ask the chat, propose a next step. Each has its own
// try block, so a failure is printed as an error and the next step still runs. Only the chat turns
// are returned; the other two results leave through storage.
QList<Knowledge::Turn> runModels(Run& run, const QList<Meeting>& meetings) {
    const Assistant::Choice choice = Assistant::Choice::from(run.settings);
    try {
        const QList<Commitments::Item> items = Commitments::parse(meetings);
        const auto organized = awaitResult<Commitments::Organized>(
            [&] { return Commitments::organize(items, meetings, choice); });
        // The organised list is not handed on in memory, so a failed save would lose it. It is
        // therefore raised as an error and reported like a failed model call.
        if (!Commitments::save({Commitments::cacheKey(meetings), organized.items, organized.model}))
            throw std::runtime_error("The organised commitments could not be saved.");
        run.print(QStringLiteral("commitments organised by ") + organized.model);
    } catch (...) {
        run.printError(QStringLiteral("organise failed: ") + describe(std::current_exception()));
    }

    QList<Knowledge::Turn> turns;
    try {
        const QString question = run.value(QStringLiteral("--question")).value_or(defaultQuestion);
        Knowledge::Asking asking;
        // The chat is bound to the choice made at the top, so it uses the same one as the other
        // two steps.
        asking.choose = [choice] { return choice; };
        const auto start = Clock::now();
        const auto answer = awaitResult<Knowledge::Answer>(
            [&] { return Knowledge::converse({}, question, meetings, {}, asking); });
        Knowledge::Turn turn;
        turn.question = question;
        turn.answer = answer.text;
        turn.sources = answer.sources;
        turn.model = answer.model;
        turn.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Added only once the answer is complete, so a failed question leaves the list empty and
        // the chat picture gets no turns.
        turns << turn;
        run.print(QStringLiteral("chat answered by ") + answer.model.value_or(QStringLiteral("-")));
    } catch (...) {
        run.printError(QStringLiteral("chat failed: ") + describe(std::current_exception()));
    }

    const QList<Commitments::Item> current = Commitments::current(meetings).items;
    const auto item = std::find_if(current.begin(), current.end(), isMineAboutAcme);
    // With no open Acme item there is nothing to propose, but the chat turns already gathered are
    // still returned.
    if (item == current.end()) return turns;
    try {
        CommitmentAgent::Context context;
        context.choice = choice;
        context.web = CommitmentAgent::Web::tavily();
        context.excerpt = [](const QString& text, const QString& query, int maxChars) {
            return Knowledge::excerpt(text, query, maxChars);
        };
        const auto proposal =
            awaitResult<ActionProposal>([&] { return CommitmentAgent::propose(*item, meetings, context); });
        QString error;
        if (!AgentInbox::add(proposal, AgentInbox::location(), &error))
            throw std::runtime_error(error.toStdString());
        run.print(QStringLiteral("next step for “") + item->task + QStringLiteral("”: ") +
                  ActionProposal::label(proposal.kind) + QStringLiteral(" by ") + proposal.proposedBy);
    } catch (...) {
        run.printError(QStringLiteral("next step failed: ") + describe(std::current_exception()));
    }
    return turns;
}

} // namespace

void renderUICommand(Run& run, const QString& folder) {
    apply(AppAppearance::light);
    // Checked before seeding, so a folder that cannot be used stops the command while the store is
    // still untouched.
    if (!Folders::makePath(folder) || !QFileInfo(folder).isDir())
        throw std::runtime_error(
            QStringLiteral("The folder “%1” couldn’t be created.").arg(folder).toStdString());
    const bool cloud = run.settings.canUseCloud();

    MeetingStore& store = MeetingStore::shared();
    const QList<Meeting> seeded =
        DemoMeetings::seed(store, cloud ? demoNotesWriter(run.settings) : DemoMeetings::NotesWriter());
    QString line = QStringLiteral("seeded %1 sample meetings").arg(seeded.size());
    if (cloud) {
        const auto by = seeded.isEmpty() ? std::nullopt : seeded.first().writtenBy;
        line += QStringLiteral(" (notes by ") + by.value_or(QStringLiteral("the model")) + QLatin1Char(')');
    }
    run.print(line);

    // Read back from the store rather than taken from `seeded`, so meetings the store already held
    // take part too.
    const QList<Meeting> meetings = store.meetings();
    const QList<Knowledge::Turn> turns = cloud ? runModels(run, meetings) : QList<Knowledge::Turn>();

    // Prefers the sample meeting "demo-acme", then the first meeting; an empty store leaves
    // nothing selected.
    std::optional<QString> selection;
    for (const Meeting& meeting : meetings)
        if (meeting.id == QLatin1String("demo-acme")) selection = meeting.id;
    if (!selection && !meetings.isEmpty()) selection = meetings.first().id;

    MeetingsWindowContext context = MeetingsWindowContext::app();
    capture(run, new MeetingsView(context, selection), meetingsSize, 2.5, folder,
            QStringLiteral("1-meeting-notes.png"));
    // The argument that carried a meeting's id in the first picture names a section here, as
    // "commitments" does below.
    capture(run, new MeetingsView(context, QStringLiteral("ask"), turns), meetingsSize, 2.5, folder,
            QStringLiteral("2-chat.png"));
    capture(run, new MeetingsView(context, QStringLiteral("commitments")), meetingsSize, 4, folder,
            QStringLiteral("3-commitments.png"));

    // The inbox file lies beside the meetings folder, not in it: a root of /data/meetings gives
    // /data/agent-inbox.json. cleanPath drops a trailing slash first, because with one QFileInfo
    // would take the root itself as the parent.
    const QString inbox =
        QFileInfo(QDir::cleanPath(store.root())).dir().filePath(QStringLiteral("agent-inbox.json"));
    const QList<ActionProposal> proposals = AgentInbox::load(inbox);
    if (proposals.isEmpty()) return;
    auto* sheet = new ProposalSheet(
        proposals.last(), {}, [](const std::optional<QString>&) {}, inbox);
    // As a plain widget the sheet is drawn inside the capture window instead of opening as a
    // window of its own.
    sheet->setWindowFlags(Qt::Widget);
    capture(run, sheet, sheetSize, 2.5, folder, QStringLiteral("4-next-step.png"));
}

} // namespace talvoren::CLI
