#pragma once

#include "cleanup/Assistant.h"
#include "commitments/ActionProposal.h"
#include "commitments/Commitments.h"
#include "platform/Cancellation.h"
#include "speech/Tavily.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace talvoren {

class CommitmentAgentError : public std::exception {
public:
    enum class Kind { needsCloud };
    static CommitmentAgentError needsCloud() { return CommitmentAgentError(); }
    Kind kind() const { return Kind::needsCloud; }
    QString message() const {
        return QStringLiteral(
            "Next step needs a cloud model with tool calling: pick Nebius Token Factory (NVIDIA "
            "Nemotron) in Settings and add a key.");
    }
    const char* what() const noexcept override {
        return "Next step needs a cloud model with tool calling: pick Nebius Token Factory (NVIDIA Nemotron) "
               "in "
               "Settings and add a key.";
    }
};

// For one open commitment, a cloud chat model that can call tools picks the single most useful
// next step and prepares it: a follow-up e-mail, a reminder or, with a web-search key, a sourced
// research brief. The result only waits in the inbox; nothing is sent, created or queued here.
// Every call but the pure builders blocks: run it off the main thread.
namespace CommitmentAgent {

struct ToolCall {
    QString name;
    QMap<QString, QString> arguments;
    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

// The lines of a meeting text that hold words of a query, with their neighbours, cut to at most
// `maxChars` characters; "" when nothing matches. The meeting search provides it.
using Excerpt = std::function<QString(const QString& text, const QString& query, int maxChars)>;

// Web search for the research brief; `available` is false without a key.
struct Web {
    bool available = false;
    std::function<Tavily::Response(const QString& query, int maxResults, const CancellationToken& cancel)>
        search;

    // Tavily with the key of this moment.
    static Web tavily();
};

// What one proposal needs besides the commitment: the model choice of this moment (read on the
// main thread), the web search and the transcript excerpt.
struct Context {
    Assistant::Choice choice;
    Web web;
    Excerpt excerpt;
    QDate today = QDate::currentDate();
};

ActionProposal propose(const Commitments::Item& item, const QList<Meeting>& meetings, const Context& context,
                       const CancellationToken& cancel = {});

QString instructions(bool research, const QDate& today);
QString prompt(const Commitments::Item& item, const QList<Meeting>& meetings, const Excerpt& excerpt);
QJsonArray tools(bool research);

std::optional<ToolCall> toolCall(const QJsonObject& message);
std::optional<ToolCall> toolCallInText(const QString& text);
QMap<QString, QString> arguments(const QJsonValue& value);
std::optional<ActionProposal> proposal(const ToolCall& call, const Commitments::Item& item,
                                       const QString& by);

// Searches the web for a research proposal's question and has the smart model write the brief.
ActionProposal brief(const ActionProposal& proposal, const Commitments::Item& item,
                     const ProviderEndpoint& smart, const Web& web, const CancellationToken& cancel = {});

} // namespace CommitmentAgent

} // namespace talvoren
