#pragma once

#include "cleanup/Assistant.h"
#include "dictation/TakeHandoffs.h"
#include "platform/CalendarWriter.h"
#include "platform/Clipboard.h"
#include "platform/UrlOpener.h"
#include "settings/FocusContext.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace talvoren {

class AnswerCard;
class TextInserter;

// Ask mode: one spoken request becomes an answer on the answer card or one local action
// (reminder, event, e-mail draft, opening something, web search). A language model decides which
// by replying with one JSON object; nothing here matches keywords.
namespace Ask {

struct Intent {
    enum class Kind { answer, reminder, event, email, open, search };
    Kind kind = Kind::answer;
    QString text{}; // answer, reminder or event title, open target, search query
    std::optional<QDateTime> due{};
    QDateTime start{};
    QDateTime end{};
    std::optional<QString> location{};
    QString to{};
    QString subject{};
    QString body{};

    friend bool operator==(const Intent&, const Intent&) = default;
    static Intent answer(const QString& answer) { return Intent{Kind::answer, answer}; }
};

// The instruction text for a request made at `now` by `userName` (the account's full name).
QString instructions(const QDateTime& now, const QString& userName);
// The request text: the question, the selection (first 12,000 characters) and the application.
QString request(const QString& question, const QString& selection, const FocusContext& context);
// The account's full name, or "unknown".
QString userFullName();

std::optional<Intent> parse(const QString& reply);
std::optional<QDateTime> parseDate(const QString& text);

// Asks the model (cloud smart model, else on-device, else CommandError::noModel). Blocks: run it
// off the main thread. Throws only what the model call throws.
Intent route(const QString& question, const QString& selection, const FocusContext& context,
             const Assistant::Chooser& choose = Assistant::sharedSettings(),
             const CancellationToken& cancel = {});

// Carries out ask-mode takes for the dictation core on the shared answer card.
class Mode final : public AskHandoff {
public:
    struct Services {
        AnswerCard* card = nullptr;
        UrlOpener* opener = nullptr;
        CalendarWriter* calendar = nullptr;
        Clipboard* clipboard = nullptr;
        TextInserter* inserter = nullptr; // reads the selection when the snapshot holds none
        Assistant::Chooser choose;

        static Services system();
    };

    explicit Mode(Services services = Services::system());

    // Shows the card at once, asks the model off the main thread and presents the outcome;
    // `done` runs once the card shows it. Never throws: failures end on the card.
    void handle(const QString& question, const FocusContext& context, std::function<void()> done) override;

    // What the card shows and what its buttons do for an intent.
    void present(const Intent& intent);

private:
    Services m_services;
};

} // namespace Ask

} // namespace talvoren
