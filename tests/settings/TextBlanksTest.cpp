#include "settings/TextBlanks.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Names, vocabulary terms and takes are trimmed alike: every space separator and tabs go, a
// line break the user typed stays.
TEST(TextBlanksTest, TrimsSpacesAndTabsButKeepsLineBreaks) {
    const struct {
        QString text;
        QString trimmed;
    } cases[] = {
        {QStringLiteral(" \tAnya Rao\t "), QStringLiteral("Anya Rao")},
        {QStringLiteral("\u00A0\u3000Kubernetes\u2009"), QStringLiteral("Kubernetes")},
        {QStringLiteral("\nline\n"), QStringLiteral("\nline\n")},
        {QStringLiteral(" \t\u00A0"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TextBlanks::trimmed(c.text), c.trimmed);
    }
}

// Typed fields, model names and header values take off ASCII spaces and tabs only.
TEST(TextBlanksTest, TrimsOnlyAsciiSpacesAndTabsWhenAsked) {
    const struct {
        QString text;
        QString trimmed;
    } cases[] = {
        {QStringLiteral(" \t whisper-large \t"), QStringLiteral("whisper-large")},
        {QStringLiteral("\u00A0name\u00A0"), QStringLiteral("\u00A0name\u00A0")},
        {QStringLiteral(" \nline\n "), QStringLiteral("\nline\n")},
        {QStringLiteral(" \t "), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TextBlanks::trimmedSpacesAndTabs(c.text), c.trimmed);
    }
}

} // namespace
} // namespace talvoren
