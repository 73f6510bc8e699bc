#include "dictation/SpokenEdits.h"

#include "support/FakeAccessibility.h"

#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <numeric>

namespace talvoren {
namespace {

using testing::FakeElement;

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
const QString notes = QStringLiteral("com.apple.Notes");

// A field holding `value` with a bare caret at its end, and the snapshot a take made of it.
struct Field {
    std::shared_ptr<FakeElement> element = std::make_shared<FakeElement>();
    FocusContext context;

    explicit Field(const QString& value, bool selectable = true) {
        element->roleValue = QStringLiteral("AXTextArea");
        element->acceptsSelection = selectable;
        set(value);
        context.bundleID = notes;
        context.element = element;
        context.textBefore = value.right(300);
    }
    // The user changes the field after the take began.
    void set(const QString& value) {
        element->textValue = value;
        element->range = TextRange{value.size(), 0};
    }
};

// The Backspaces sent, each taking the field's selection or else the character before its caret.
struct Presses {
    explicit Presses(Field& field) : element(field.element) {}
    std::shared_ptr<FakeElement> element;
    QList<qsizetype> calls;
    bool works = true;
    // Runs before each press reaches the field.
    std::function<void()> onPress;
    SpokenEdits::DeleteKeys keys() {
        return [this](qsizetype count) {
            calls << count;
            for (qsizetype i = 0; works && i < count; ++i) {
                if (onPress) onPress();
                press();
            }
            return works;
        };
    }
    void press() {
        if (!element->range || !element->textValue) return;
        TextRange cut = *element->range;
        if (cut.length == 0) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, *element->textValue);
            finder.setPosition(int(cut.location));
            const qsizetype previous = finder.toPreviousBoundary();
            if (previous < 0) return;
            cut = {previous, cut.location - previous};
        }
        element->textValue->remove(cut.location, cut.length);
        element->range = TextRange{cut.location, 0};
    }
};

TEST(SpokenEditsTest, RecognisesScratchPhrasesWhateverTheirCapitalsAndPunctuation) {
    for (const char* said : {"Scratch that.", "scratch that", "SCRATCH IT!", "Delete what I just said.",
                             "Undo that", "delete that, please"})
        EXPECT_TRUE(SpokenEdits::isScratch(QString::fromUtf8(said))) << said;
    for (const char* said : {"scratch that idea about lunch", "delete", "", "   "})
        EXPECT_FALSE(SpokenEdits::isScratch(QString::fromUtf8(said))) << said;
}

TEST(SpokenEditsTest, AnInsertionIsRecentOnlyInTheSameFieldRightBehindTheCaret) {
    const Insertion last{QStringLiteral(" meet at noon"), notes, t0};
    struct Case {
        const char* name;
        QString bundleID;
        qint64 secondsLater;
        QString before;
        bool recent;
    };
    const Case cases[] = {
        {"right behind the caret", notes, 5, "Note: meet at noon", true},
        {"trailing space typed since", notes, 5, "Note: meet at noon  ", true},
        {"another application", QStringLiteral("com.tinyspeck.slackmacgap"), 5, "Note: meet at noon", false},
        {"eleven minutes later", notes, 660, "Note: meet at noon", false},
        {"just under ten minutes", notes, 599, "Note: meet at noon", true},
        {"more typed behind it", notes, 5, "Note: meet at noon, bring pens", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusContext context;
        context.bundleID = c.bundleID;
        context.textBefore = c.before;
        EXPECT_EQ(SpokenEdits::recent(last, context, t0.addSecs(c.secondsLater)).has_value(), c.recent);
    }
    FocusContext unread;
    unread.bundleID = notes;
    EXPECT_FALSE(SpokenEdits::recent(last, unread, t0).has_value());
}

TEST(SpokenEditsTest, ScratchSelectsTheInsertionAndDeletesItOnce) {
    Field field(QStringLiteral("Note: meet at noon"));
    std::optional<Insertion> last = Insertion{QStringLiteral(" meet at noon"), notes, t0};
    Presses presses(field);

    EXPECT_EQ(SpokenEdits::scratch(last, field.context, t0.addSecs(3), presses.keys()),
              (SpokenEdits::Notice{QStringLiteral("Scratched"), false, 1.0}));
    EXPECT_EQ(field.element->setRange, (TextRange{5, 13}));
    EXPECT_EQ(presses.calls, QList<qsizetype>{1});
    EXPECT_FALSE(last.has_value());

    EXPECT_EQ(SpokenEdits::scratch(last, field.context, t0.addSecs(4), presses.keys()),
              (SpokenEdits::Notice{QStringLiteral("Nothing recent to scratch here"), true, 1.6}));
    EXPECT_EQ(presses.calls.size(), 1);
}

// GTK 4.8 makes the selection and never answers the call: the field is read back, and the
// selection is deleted once. Whatever the call said, no run of Backspaces goes out while text
// stands selected: the first would take the selection, the rest the user's own words.
TEST(SpokenEditsTest, ASelectionTheFieldDidNotConfirmIsReadBackNotTypedOver) {
    struct Case {
        const char* name;
        bool answers;                      // the field answers the selection call
        std::optional<TextRange> leftOver; // what the field shows selected after a refused call
        QList<qsizetype> presses;
        const char* notice;
    };
    const Case cases[] = {
        {"made, never answered", false, std::nullopt, {1}, "Scratched"},
        {"refused, half made", true, TextRange{10, 8}, {}, "Couldn't select the last dictation here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field(QStringLiteral("Note: meet at noon"), c.leftOver.has_value() ? false : true);
        field.element->answersSelection = c.answers;
        if (c.leftOver)
            field.element->onRead = [&field, &c] {
                if (field.element->reads.endsWith(QStringLiteral("setSelectedTextRange")))
                    field.element->range = c.leftOver;
            };
        std::optional<Insertion> last = Insertion{QStringLiteral(" meet at noon"), notes, t0};
        Presses presses(field);
        EXPECT_EQ(SpokenEdits::scratch(last, field.context, t0, presses.keys()).text,
                  QString::fromUtf8(c.notice));
        EXPECT_EQ(presses.calls, c.presses);
        EXPECT_EQ(last.has_value(), c.presses.isEmpty());
    }
    // A command's selection made the same way is the insertion.
    Field field(QStringLiteral("Hi team, lunch is on monday "));
    field.element->answersSelection = false;
    const std::optional<Insertion> last = Insertion{QStringLiteral(" lunch is on monday "), notes, t0};
    EXPECT_EQ(SpokenEdits::selectRecent(last, field.context, t0), QStringLiteral("lunch is on monday"));
}

// A busy program gets to a selection call it never answers late: after reads of the field gave
// no answer, or only as the first Backspace reaches it. Whichever, the take goes and nothing
// before it; one that stops answering with the call pending gets no key at all.
TEST(SpokenEditsTest, ASelectionThatComesLateNeverCostsMoreThanTheTake) {
    struct Case {
        const char* name;
        int silentReads;   // reads of the selection after the call that give no answer
        bool atFirstPress; // the first read that answers shows the bare caret still
        bool answering;
        QList<qsizetype> presses;
        const char* field;
        const char* notice;
    };
    const Case cases[] = {
        {"answers after silent reads", 3, false, true, {1}, "Note:", "Scratched"},
        {"made as the first key comes", 0, true, true, {1}, "Note:", "Scratched"},
        {"stops answering with the call pending",
         1 << 20,
         false,
         false,
         {},
         "Note: meet at noon",
         "Couldn't select the last dictation here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field(QStringLiteral("Note: meet at noon"));
        FakeElement& element = *field.element;
        element.answersSelection = false;
        element.appliesSelection = false;
        element.answering = c.answering;
        const std::optional<TextRange> caret = element.range;
        bool pending = false;
        int silent = c.silentReads;
        const auto comes = [&] {
            pending = false;
            element.range = element.setRange;
        };
        element.onRead = [&] {
            if (element.reads.endsWith(QStringLiteral("setSelectedTextRange"))) pending = true;
            if (!pending || !element.reads.endsWith(QStringLiteral("selectedTextRange"))) return;
            if (silent > 0) {
                --silent;
                element.range = std::nullopt;
            } else if (c.atFirstPress) {
                element.range = caret;
            } else {
                comes();
            }
        };
        std::optional<Insertion> last = Insertion{QStringLiteral(" meet at noon"), notes, t0};
        Presses presses(field);
        // The program gets to the call before any key that follows it.
        presses.onPress = [&] {
            if (pending) comes();
        };
        EXPECT_EQ(SpokenEdits::scratch(last, field.context, t0, presses.keys()).text,
                  QString::fromUtf8(c.notice));
        EXPECT_EQ(presses.calls, c.presses);
        EXPECT_EQ(element.textValue, QString::fromUtf8(c.field));
        EXPECT_EQ(last.has_value(), c.presses.isEmpty());
    }
}

// Chromium answers the selection call at once and makes the selection later: the Backspace
// waits until the field shows the selection. One that has not come in time is not trusted, and
// nothing is typed: once it came, a Backspace would take the user's words instead.
TEST(SpokenEditsTest, TheSelectionIsConfirmedFromTheFieldBeforeTheBackspace) {
    struct Case {
        const char* name;
        int readsUntilShown; // reads of the selection after the call; 0: never shown
        QList<qsizetype> presses;
        const char* notice;
    };
    const Case cases[] = {
        {"shown a few reads later", 3, {1}, "Scratched"},
        {"never shown", 0, {}, "Couldn't select the last dictation here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field(QStringLiteral("Note: meet at noon"));
        field.element->appliesSelection = false;
        int readsAfterCall = -1;
        field.element->onRead = [&] {
            const QStringList& reads = field.element->reads;
            if (reads.endsWith(QStringLiteral("setSelectedTextRange"))) readsAfterCall = 0;
            if (readsAfterCall < 0 || !reads.endsWith(QStringLiteral("selectedTextRange"))) return;
            if (++readsAfterCall == c.readsUntilShown) field.element->range = field.element->setRange;
        };
        std::optional<Insertion> last = Insertion{QStringLiteral(" meet at noon"), notes, t0};
        Presses presses(field);
        EXPECT_EQ(SpokenEdits::scratch(last, field.context, t0, presses.keys()).text,
                  QString::fromUtf8(c.notice));
        EXPECT_EQ(presses.calls, c.presses);
        EXPECT_EQ(last.has_value(), c.presses.isEmpty());
    }
}

TEST(SpokenEditsTest, WithoutSelectionItTypesOneDeletePerVisibleCharacterUpTo400) {
    struct Case {
        const char* name;
        QString inserted;
        std::optional<qsizetype> presses; // none: refused
    };
    const Case cases[] = {
        {"twelve characters", QStringLiteral("see you soon"), 12},
        {"emoji and accents count as one each", QStringLiteral(" café 👍🏽 ok"), 10},
        {"400 characters", QString(400, QLatin1Char('a')), 400},
        {"401 characters", QString(401, QLatin1Char('a')), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Field field(QStringLiteral("Start") + c.inserted, false);
        std::optional<Insertion> last = Insertion{c.inserted, notes, t0};
        Presses presses(field);
        const auto notice = SpokenEdits::scratch(last, field.context, t0, presses.keys());
        if (c.presses) {
            EXPECT_EQ(notice.text, QStringLiteral("Scratched"));
            EXPECT_EQ(std::accumulate(presses.calls.begin(), presses.calls.end(), qsizetype(0)), *c.presses);
            EXPECT_EQ(field.element->textValue, QStringLiteral("Start"));
            EXPECT_FALSE(last.has_value());
        } else {
            EXPECT_EQ(notice, (SpokenEdits::Notice{QStringLiteral("Couldn't select the last dictation here"),
                                                   true, 2.0}));
            EXPECT_TRUE(presses.calls.isEmpty());
            EXPECT_TRUE(last.has_value());
        }
    }
}

TEST(SpokenEditsTest, NothingIsDeletedOrClaimedWhenTheFieldMovedOnOrNoKeyWentOut) {
    // The user typed on after the take began: the snapshot still shows the insertion.
    {
        Field field(QStringLiteral("Note: meet at noon"));
        field.set(QStringLiteral("Note: meet at noon, and bring pens"));
        std::optional<Insertion> last = Insertion{QStringLiteral(" meet at noon"), notes, t0};
        Presses presses(field);
        EXPECT_EQ(SpokenEdits::scratch(last, field.context, t0, presses.keys()).text,
                  QStringLiteral("Nothing recent to scratch here"));
        EXPECT_TRUE(presses.calls.isEmpty());
        EXPECT_FALSE(field.element->setRange.has_value());
        EXPECT_TRUE(last.has_value());
    }
    // The keys could not be sent: the memory stays and nothing says "Scratched".
    {
        Field field(QStringLiteral("Note: meet at noon"), false);
        std::optional<Insertion> last = Insertion{QStringLiteral(" meet at noon"), notes, t0};
        Presses presses(field);
        presses.works = false;
        const auto notice = SpokenEdits::scratch(last, field.context, t0, presses.keys());
        EXPECT_TRUE(notice.isError);
        EXPECT_NE(notice.text, QStringLiteral("Scratched"));
        EXPECT_TRUE(last.has_value());
    }
}

TEST(SpokenEditsTest, ACommandSelectsTheRecentInsertionAndKeepsItsSpacing) {
    Field field(QStringLiteral("Hi team, lunch is on monday "));
    const std::optional<Insertion> last = Insertion{QStringLiteral(" lunch is on monday "), notes, t0};

    EXPECT_EQ(SpokenEdits::selectRecent(last, field.context, t0), QStringLiteral("lunch is on monday"));
    EXPECT_EQ(field.element->setRange, (TextRange{8, 20}));
    EXPECT_EQ(SpokenEdits::respaced(QStringLiteral("Lunch is on Tuesday."), last->text),
              QStringLiteral(" Lunch is on Tuesday. "));
    EXPECT_EQ(SpokenEdits::respaced(QStringLiteral("x"), QStringLiteral("y")), QStringLiteral("x"));

    FocusContext selected = field.context;
    selected.selectedText = QStringLiteral("team");
    EXPECT_EQ(SpokenEdits::selectRecent(last, selected, t0), std::nullopt);

    EXPECT_TRUE(SpokenEdits::isEdit(QStringLiteral("change monday to tuesday"), last, field.context, t0));
    EXPECT_FALSE(SpokenEdits::isEdit(QStringLiteral("change friday to tuesday"), last, field.context, t0));
}

} // namespace
} // namespace talvoren
