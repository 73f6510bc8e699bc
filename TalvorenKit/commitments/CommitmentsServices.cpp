/*
 * Connects the commitments page to the app's models, meeting search and action runner. app fills
 * the page's service functions, which ask the settings for a model when they are called, so a
 * changed setting takes effect without a new page. approve bridges two threads: the runner starts
 * on the main thread while the calling worker waits for the outcome or a cancel.
 */
#include "commitments/CommitmentsServices.h"

#include "cleanup/AppleModel.h"
#include "cleanup/Assistant.h"
#include "commitments/CommitmentAgent.h"
#include "knowledge/Knowledge.h"
#include "platform/ScreenReader.h"
#include "settings/AppSettings.h"
#include "settings/ModelCredit.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace talvoren::CommitmentsServices {

QString modelName(const AppSettings& settings) {
    const std::optional<QString> credit = ModelCredit::configured(settings);
    return credit ? ModelCredit::parts(*credit).title : QStringLiteral("The model");
}

ProposalSheet::Approve approve(ActionRunner::Services runner) {
    return [runner](const ActionProposal& proposal, const CancellationToken& cancel) -> QString {
        // Held by shared_ptr because a cancelled worker leaves this function while the runner may
        // still report its outcome. The mutex guards every field.
        struct Shared {
            std::mutex mutex;
            std::condition_variable changed;
            std::optional<ActionRunner::Outcome> outcome;
            // Empty until the runner has started. A cancel before that leaves just the flag, which
            // the starting code checks; a later one cancels this token.
            std::optional<CancellationToken> running;
            bool cancelled = false;
        };
        const auto shared = std::make_shared<Shared>();
        const CancellationToken::Registration registration = cancel.onCancel([shared] {
            std::lock_guard lock(shared->mutex);
            shared->cancelled = true;
            if (shared->running) shared->running->cancel();
            shared->changed.notify_all();
        });
        // The runner's local actions (mail draft, clipboard, calendar) belong to the main thread.
        QMetaObject::invokeMethod(qApp, [shared, proposal, runner, cancel] {
            // Cancelled before the main thread got here: the step is not started at all.
            if (cancel.isCancelled()) return;
            const CancellationToken running = ActionRunner::approve(
                proposal,
                [shared](const ActionRunner::Outcome& outcome) {
                    std::lock_guard lock(shared->mutex);
                    shared->outcome = outcome;
                    shared->changed.notify_all();
                },
                runner);
            // Locked after approve has returned: the outcome handler takes the same mutex and
            // could otherwise deadlock if it were called during the start.
            std::lock_guard lock(shared->mutex);
            shared->running = running;
            // Dismissed while the runner started: nothing more of it may take effect.
            if (shared->cancelled) running.cancel();
        });
        std::unique_lock lock(shared->mutex);
        // The condition also covers an outcome or cancel that came before the wait began. This
        // blocks, so it must not run on the main thread, whose event loop the step needs.
        shared->changed.wait(lock, [&] { return shared->outcome || shared->cancelled; });
        // A cancel takes precedence over an outcome that arrived as well. A failed outcome is
        // thrown with its text as the message.
        if (shared->cancelled) throw Cancelled();
        if (!shared->outcome->ok) throw std::runtime_error(shared->outcome->text.toStdString());
        return shared->outcome->text;
    };
}

CommitmentsView::Services app(const AppSettings& settings, ActionRunner::Services runner) {
    CommitmentsView::Services services;
    services.announce = [](const QString& text) { ScreenReader::system().announce(text); };
    const Assistant::Chooser choose = Assistant::reading(settings);
    // Holds a reference to `settings`, as modelName below does, and reads it afresh at each call.
    services.canOrganize = [&settings] {
        return settings.canUseCloud() || AppleModel::isAvailable(OnDeviceLanguageModels::system());
    };
    services.organize = [choose](const QList<Commitments::Item>& items, const QList<Meeting>& meetings,
                                 const CancellationToken& cancel) {
        return Commitments::organize(items, meetings, choose(), cancel);
    };
    services.propose = [choose](const Commitments::Item& item, const QList<Meeting>& meetings) {
        CommitmentAgent::Context context;
        context.choice = choose();
        context.web = CommitmentAgent::Web::tavily();
        context.excerpt = [](const QString& text, const QString& query, int maxChars) {
            return Knowledge::excerpt(text, query, maxChars);
        };
        return CommitmentAgent::propose(item, meetings, context);
    };
    services.approve = approve(runner);
    services.modelName = [&settings] { return modelName(settings); };
    return services;
}

} // namespace talvoren::CommitmentsServices
