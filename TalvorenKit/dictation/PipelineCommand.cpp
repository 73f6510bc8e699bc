/*
 * Builds the request for a spoken instruction and has a model answer it. commandRequest picks one
 * of three forms, for a selection, a conversation or new text, and then appends the hints shared
 * by all three. command sends the result to the cloud when the settings allow it, else to the
 * on-device model, and strips the answer. The settings are only read here, so a pending key must
 * be settled before the call.
 */
#include "dictation/Pipeline.h"

#include "cleanup/AppleModel.h"
#include "cleanup/Assistant.h"
#include "cleanup/Chat.h"
#include "cleanup/Command.h"

namespace talvoren::Pipeline {

namespace {

const QString selectionInstructions = QStringLiteral(
    "You edit text. Apply the user's spoken instruction to the selected text and output only the resulting "
    "text: no explanations, no quotes, no markdown fences unless the text itself uses them. Keep the original "
    "formatting style and language unless the instruction asks to change them.");

const QString writingInstructions = QStringLiteral(
    "You write text for the user. Follow the spoken instruction and output only the text that should be "
    "inserted at their cursor: no preamble, explanations or quotes. Be concise unless asked otherwise.");

} // namespace

CommandRequest commandRequest(const QString& instruction, const std::optional<QString>& selection,
                              const FocusContext& context, const Settings& settings) {
    // A selection of nothing but blanks counts as none, so the instruction then becomes a reply or
    // new text.
    const bool hasSelection = selection && !selection->trimmed().isEmpty();
    CommandRequest request;
    // The order is the priority: a selection wins even when a conversation is on screen.
    if (hasSelection) {
        request.instructions = selectionInstructions;
        // The selection goes in untrimmed, so its own leading and trailing blanks reach the model.
        request.prompt = QStringLiteral("Instruction: ") + instruction + QStringLiteral("\n\nSelected text:\n") +
                         *selection;
    } else if (context.conversation && !context.conversation->isEmpty()) {
        request.instructions = Command::replyInstructions(context.appName, settings.recentMessages);
        request.prompt = QStringLiteral("The conversation on screen (newest last):\n") + *context.conversation +
                         QStringLiteral("\n\nWhat the user wants to say: ") + instruction;
    } else {
        request.instructions = writingInstructions;
        request.prompt = instruction;
    }
    // From here on the hints are appended to the request's own instructions, whichever form was
    // chosen above.
    if (!context.appName.isEmpty())
        request.instructions += QStringLiteral("\nThe result goes into ") + context.appName +
                                QStringLiteral("; format it appropriately for that app.");
    // Left out with a selection, where the text to work on is already in the prompt. Otherwise the
    // end of the text is kept, as it lies nearest the cursor: of 1000 characters, the last 300.
    if (!hasSelection) {
        const QString before = context.textBefore.value_or(QString()).trimmed();
        if (!before.isEmpty())
            request.instructions +=
                QStringLiteral("\nText before the cursor, for context: «") + before.right(300) + QStringLiteral("»");
    }
    // At most the first 60 entries are sent, so with a longer dictionary the order decides which
    // terms the model sees.
    if (!settings.dictionary.isEmpty())
        request.instructions +=
            QStringLiteral("\nSpell these names and terms exactly: ") + settings.dictionary.mid(0, 60).join(QStringLiteral(", "));
    // Rules that are only blanks add no heading to the instructions.
    const QString style = settings.customInstructions.trimmed();
    if (!style.isEmpty()) request.instructions += QStringLiteral("\nThe user's style rules: ") + style;
    return request;
}

QString command(const QString& instruction, const std::optional<QString>& selection, const FocusContext& context,
                const Settings& settings, const CancellationToken& cancel) {
    const CommandRequest request = commandRequest(instruction, selection, context, settings);
    QString answer;
    // A cloud failure is the user's answer: the on-device model is not asked after it.
    if (settings.canUseCloud)
        answer = Cleanup::chat(request.instructions, request.prompt, settings.endpoint.smart(), 0.4, cancel);
    else if (AppleModel::isAvailable())
        answer = AppleModel::respond(request.instructions, request.prompt, cancel);
    else
        throw CommandError::noModel();
    // Trimmed first, so that stripFences gets the answer without blank lines around it.
    return Command::stripFences(answer.trimmed());
}

} // namespace talvoren::Pipeline
