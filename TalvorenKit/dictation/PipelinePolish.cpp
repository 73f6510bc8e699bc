/*
 * Turns a raw transcript into the text to be typed. A transcript that is as a whole a snippet is
 * expanded at once and reaches no model. Otherwise cleanupInput gathers what the engine needs, the
 * engine runs, and the result is checked against the wanted output language, with a strict
 * translation if it does not match. Inline snippets are expanded last, so their contents pass
 * through neither clean-up nor translation.
 */
#include "dictation/Pipeline.h"

#include "cleanup/CleanupEngine.h"
#include "cleanup/EmailFormat.h"
#include "cleanup/ListFormat.h"
#include "cleanup/SnippetExpander.h"
#include "cleanup/TextPolish.h"
#include "cleanup/Translation.h"

#include <QCoreApplication>
#include <QThread>

namespace talvoren::Pipeline {

namespace {

// The clipboard lives on the main thread; the pipeline runs beside it, and the main thread keeps
// its event loop turning while it waits for the pipeline.
std::optional<QString> clipboardText() {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the thread it is made from would deadlock, so on the main thread,
    // or with no application object, the clipboard is read directly.
    if (!app || QThread::currentThread() == app->thread()) return SnippetExpander::systemClipboardText();
    std::optional<QString> text;
    // Capturing text by reference holds because the call returns only after the lambda has run.
    QMetaObject::invokeMethod(app, [&] { text = SnippetExpander::systemClipboardText(); },
                              Qt::BlockingQueuedConnection);
    return text;
}

} // namespace

CleanupInput cleanupInput(const QString& raw, const FocusContext& context, const Settings& settings,
                          const QStringList& extraVocabulary, bool longForm) {
    CleanupInput input;
    input.raw = raw;
    input.tone = settings.tone;
    input.context = context;
    input.vocabulary = settings.dictionary + extraVocabulary + settings.knownNames;
    // Triggers are passed as phrases to keep, since polish looks for them in the cleaned text at
    // the end.
    for (const Snippet& snippet : settings.snippets)
        if (!snippet.trigger.isEmpty()) input.keepPhrases << snippet.trigger;
    input.customInstructions = settings.customInstructions;
    // Left empty when the transcript is already in the wanted language, which also turns off the
    // translation check in polish.
    input.outputLanguage =
        LanguageID::alreadyIn(raw, settings.outputLanguage) ? QString() : settings.outputLanguage;
    input.regional = settings.regionalFormat;
    input.longForm = longForm;
    input.profanity = settings.profanity;
    input.fixGrammar = settings.fixGrammar;
    input.smartLists = settings.smartLists;
    input.emailMode = settings.emailFormatting && EmailFormat::isTarget(context.bundleID, context.windowTitle);
    return input;
}

CleanupResult polish(const QString& raw, const FocusContext& context, const Settings& settings,
                     std::optional<CleanupMode> mode, const QStringList& extraVocabulary, bool longForm) {
    if (const auto expansion = SnippetExpander::wholeMatch(raw, settings.snippets, clipboardText))
        return {*expansion, QStringLiteral("snippet")};

    const CleanupInput input = cleanupInput(raw, context, settings, extraVocabulary, longForm);
    // A mode given by the caller takes precedence over the one in the settings.
    CleanupResult result = Cleanup::run(input, mode.value_or(settings.cleanupMode), settings.endpoint,
                                        settings.canUseCloud);

    const QString language = input.outputLanguage.trimmed();
    // Runs only if a language is wanted, something was said and the cleaned text is not in that
    // language yet.
    if (!language.isEmpty() && !raw.trimmed().isEmpty() && !LanguageID::matches(result.text, language)) {
        // An empty clean-up result leaves nothing to translate, so the raw transcript stands in
        // for it.
        const QString source = result.text.isEmpty() ? raw : result.text;
        // When no translation comes back, the clean-up result stays as it is, with its engine
        // label unchanged.
        if (const auto translated =
                Cleanup::translateStrict(source, raw, language, settings.canUseCloud, settings.endpoint)) {
            // A translation gets the finishing passes but no dictionary snapping or grammar fixes.
            TextPolish::Options options;
            options.profanity = settings.profanity;
            options.tone = input.tone;
            options.translating = true;
            options.lists = input.smartLists;
            options.bullet = ListFormat::bullet(context.bundleID, context.windowTitle);
            options.email = input.emailMode;
            result = {TextPolish::apply(*translated, options), result.engine + QStringLiteral("+verified")};
        }
    }
    result.text = SnippetExpander::applyInline(result.text, settings.snippets, clipboardText);
    return result;
}

} // namespace talvoren::Pipeline
