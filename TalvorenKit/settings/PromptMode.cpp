/*
 * Classifies an app by its bundle identifier first and, for browsers and terminals, by its window
 * title second. Each identifier set and title pattern is a function-local static, built on first
 * call and handed out by const reference, so callers may keep the reference for the life of the
 * process.
 */
#include "settings/PromptMode.h"

namespace talvoren::PromptMode {

namespace {

// Unicode properties make \b count accented and non-Latin letters as word characters, so a name
// glued to such a letter does not match. An invalid pattern aborts the process when that pattern
// is first asked for, not at start-up.
QRegularExpression titlePattern(const QString& pattern) {
    QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption |
                                       QRegularExpression::UseUnicodePropertiesOption);
    // The patterns are fixed; one that does not compile is a programming error.
    if (!re.isValid()) qFatal("invalid title pattern: %s", qPrintable(re.errorString()));
    return re;
}

} // namespace

const QSet<QString>& aiApps() {
    static const QSet<QString> apps{
        QStringLiteral("com.todesktop.230313mzl4w4u92"),
        QStringLiteral("com.anthropic.claudefordesktop"),
        QStringLiteral("com.openai.chat"),
        QStringLiteral("com.exafunction.windsurf"),
        QStringLiteral("ai.perplexity.mac"),
    };
    return apps;
}

const QSet<QString>& browsers() {
    static const QSet<QString> apps{
        QStringLiteral("com.apple.Safari"),           QStringLiteral("com.google.Chrome"),
        QStringLiteral("company.thebrowser.Browser"), QStringLiteral("company.thebrowser.dia"),
        QStringLiteral("com.brave.Browser"),          QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("org.mozilla.firefox"),        QStringLiteral("com.operasoftware.Opera"),
        QStringLiteral("com.vivaldi.Vivaldi"),
    };
    return apps;
}

const QSet<QString>& terminals() {
    static const QSet<QString> apps{
        QStringLiteral("com.apple.Terminal"),   QStringLiteral("com.googlecode.iterm2"),
        QStringLiteral("dev.warp.Warp-Stable"), QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("co.zeit.hyper"),
    };
    return apps;
}

const QRegularExpression& aiSites() {
    static const QRegularExpression re = titlePattern(QStringLiteral(
        R"(\b(ChatGPT|Claude|Gemini|Perplexity|Grok|DeepSeek|Copilot|Mistral|Le Chat|Lovable|v0|bolt\.new|Replit)\b)"));
    return re;
}

// The word boundaries matter most for the short names: "amp" matches in "amp - src" but not inside
// "example".
const QRegularExpression& aiAgents() {
    static const QRegularExpression re =
        titlePattern(QStringLiteral(R"(\b(claude|claude code|codex|gemini|aider|opencode|amp|goose)\b)"));
    return re;
}

// The first set holding the identifier decides. An AI app counts whatever its title, a browser is
// tested only against sites and a terminal only against agents, and an unlisted app gives false
// even if its title names an assistant.
bool isPromptTarget(const QString& bundleID, const QString& windowTitle) {
    if (aiApps().contains(bundleID)) return true;
    if (browsers().contains(bundleID)) return aiSites().match(windowTitle).hasMatch();
    if (terminals().contains(bundleID)) return aiAgents().match(windowTitle).hasMatch();
    return false;
}

} // namespace talvoren::PromptMode
