/*
 * Checks the cleaning of text from outside: control characters, direction overrides and hidden tag
 * characters go, while marks that scripts and emoji need stay. clean works on a string or on a
 * whole JSON reply. name, word and snippet add length limits and differ in what they do beyond
 * them: a name is cut, a word or snippet is refused with nullopt.
 */
#include "settings/SafeText.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Text as UTF-16 from code points, so that the table shows exactly what goes in.
QString text(std::initializer_list<char32_t> points) {
    QString out;
    // One code point at a time, so those above U+FFFF become a surrogate pair: 0x1F3F4 adds two
    // QChars.
    for (const char32_t c : points)
        out.append(QString::fromUcs4(&c, 1));
    return out;
}

TEST(SafeText, CleansWhatTurnsOrHidesTextAndKeepsWhatScriptsNeed) {
    const char32_t flag = 0x1F3F4, cancel = 0xE007F;
    // England's flag: the black flag, the tag letters g b e n g, the cancel tag.
    const QString england = text({flag, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, cancel});
    // Single characters are removed, not whole escape sequences: ESC [ 3 1 m leaves "[31m" as
    // visible text. A carriage return goes although line feeds and tabs stay. Tag characters
    // survive in one form, a black flag followed by at least one tag letter and then the cancel
    // tag; if either is missing, the tags go and the flag remains.
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"plain text stays", "Hello, world", "Hello, world"},
        {"line feeds and tabs stay", "a\n\tb", "a\n\tb"},
        {"C0, DEL and C1 go", text({'a', 0x1B, '[', '3', '1', 'm', 0x07, 0x7F, 0x85, 0x9B, 'b', '\r'}),
         "a[31mb"},
        {"the override that shows evil as live", text({0x202E, 'e', 'v', 'i', 'l'}), "evil"},
        {"embeddings, overrides and the pop", text({0x202A, 'a', 0x202B, 'b', 0x202C, 0x202D, 'c'}), "abc"},
        {"isolates", text({0x2066, 'a', 0x2067, 'b', 0x2068, 'c', 0x2069}), "abc"},
        {"direction marks stay", text({0x200F, 0x5E9, 0x200E, 'x', 0x61C}),
         text({0x200F, 0x5E9, 0x200E, 'x', 0x61C})},
        {"joiners stay (Devanagari, a family emoji)",
         text({0x915, 0x94D, 0x200D, 0x937, ' ', 0x1F468, 0x200D, 0x1F469, 0x200C}),
         text({0x915, 0x94D, 0x200D, 0x937, ' ', 0x1F468, 0x200D, 0x1F469, 0x200C})},
        {"hidden tag text goes", text({'o', 'k', 0xE0001, 0xE0069, 0xE0067, 0xE006E, cancel}), "ok"},
        {"a flag's tag sequence stays", "I " + england + " it", "I " + england + " it"},
        {"tags after a flag without their cancel tag go", text({flag, 0xE0067, 0xE0062, '!'}),
         text({flag, '!'})},
        {"a cancel tag alone after a flag goes", text({flag, cancel}), text({flag})},
        {"a lone surrogate is left to the text", QString(QChar(0xD800)) + "x", QString(QChar(0xD800)) + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeText::clean(c.in), c.out);
    }

    // Every text of a reply, at any depth; other values as they were.
    const QJsonObject reply{{"text", text({0x202E, 'x'})},
                            {"n", 3},
                            {"choices", QJsonArray{QJsonObject{{"content", text({'a', 0x2066})}}, true}}};
    const QJsonObject cleaned = SafeText::clean(reply);
    EXPECT_EQ(cleaned["text"].toString(), "x");
    EXPECT_EQ(cleaned["n"].toInt(), 3);
    EXPECT_EQ(cleaned["choices"][0]["content"].toString(), "a");
    EXPECT_EQ(cleaned["choices"][1].toBool(), true);
}

TEST(SafeText, NamesWordsAndSnippetsAreCleanedAndBounded) {
    // A name is a single line: the line feed between "My" and "theme" becomes a space, whereas the
    // snippet further down keeps its own. Blanks left at the ends are trimmed.
    EXPECT_EQ(SafeText::name(text({' ', 0x202E, 'M', 'y', '\n', 't', 'h', 'e', 'm', 'e', 0x07, ' '}), 40),
              "My theme");
    EXPECT_EQ(SafeText::name(QString(50, QLatin1Char('x')), 40), QString(40, QLatin1Char('x')));
    // Characters as the user sees them: a flag counts once.
    const QString flags = QString::fromUtf8("\xF0\x9F\x87\xAE\xF0\x9F\x87\xB3").repeated(3);
    // Each flag is two code points of two QChars each, so two characters are 8 QChars. Cutting by
    // QChars would leave half a flag.
    EXPECT_EQ(SafeText::name(flags, 2), flags.left(8));

    const struct {
        const char* name;
        QString in;
        // nullopt when nothing is left after cleaning or the word is too long. A cut word would be
        // a different word, so one character over the limit refuses it whole.
        std::optional<QString> out;
    } words[] = {
        {"a word", "Kubernetes", QString("Kubernetes")},
        {"cleaned and trimmed", text({' ', 0x1B, 'S', 'i', 'o', 0x202E, 'b', 'h', 'a', 'n', 0x07, '\t'}),
         QString("Siobhan")},
        {"nothing left", text({0x202E, 0x07, ' '}), std::nullopt},
        {"the longest word", QString(SafeText::maxWordCharacters, QLatin1Char('w')),
         QString(SafeText::maxWordCharacters, QLatin1Char('w'))},
        {"one character more", QString(SafeText::maxWordCharacters + 1, QLatin1Char('w')), std::nullopt},
        {"100,000 characters", QString(100'000, QLatin1Char('w')), std::nullopt},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(SafeText::word(w.in), w.out);
    }

    const auto snippet =
        SafeText::snippet(text({'s', 'i', 'g', 0x202E}), text({'B', 'e', 's', 't', '\n', 0x1B, 'A'}));
    ASSERT_TRUE(snippet);
    EXPECT_EQ(snippet->first, "sig");
    EXPECT_EQ(snippet->second, "Best\nA");
    // Unlike a word, a snippet may be empty in both parts. Its trigger shares the word limit,
    // while the expansion has a limit of its own; exactly at that limit it is still accepted.
    EXPECT_TRUE(SafeText::snippet("", ""));
    EXPECT_TRUE(SafeText::snippet("t", QString(SafeText::maxSnippetCharacters, QLatin1Char('e'))));
    EXPECT_FALSE(SafeText::snippet("t", QString(SafeText::maxSnippetCharacters + 1, QLatin1Char('e'))));
    EXPECT_FALSE(SafeText::snippet(QString(SafeText::maxWordCharacters + 1, QLatin1Char('t')), "e"));
}

} // namespace
} // namespace talvoren
