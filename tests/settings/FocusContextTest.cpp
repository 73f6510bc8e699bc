#include "settings/FocusContext.h"

#include "support/FakeAccessibility.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace talvoren;
using talvoren::testing::FakeAccessibility;
using talvoren::testing::FakeElement;

namespace {

// Each test uses its own process ids: the set of processes asked to build their tree lives as
// long as the test process.
qint64 nextPid() {
    static qint64 pid = 40000;
    return ++pid;
}

struct Desk {
    FakeAccessibility accessibility;
    std::shared_ptr<FakeElement> application = std::make_shared<FakeElement>();
    std::shared_ptr<FakeElement> window = std::make_shared<FakeElement>();
    std::shared_ptr<FakeElement> field = std::make_shared<FakeElement>();
    RunningApplication app{nextPid(), QStringLiteral("Notes"), QStringLiteral("com.example.notes")};

    Desk() {
        accessibility.applications.insert(app.processIdentifier, application);
        application->window = window;
        application->focused = field;
        window->titleValue = QStringLiteral("Shopping list");
        field->roleValue = QStringLiteral("AXTextArea");
        field->textValue = QStringLiteral("Hello world");
        field->selectedTextValue = QString();
        field->range = TextRange{5, 0};
    }

    FocusContext capture(bool readText = true) { return FocusContext::capture(accessibility, app, readText); }
};

QString repeated(qsizetype length) {
    QString out;
    for (qsizetype i = 0; i < length; ++i)
        out += QChar(u'a' + char16_t(i % 26));
    return out;
}

} // namespace

TEST(FocusContextCaret, TopDownMirrorsAgainstThePrimaryScreen) {
    FocusContext context;
    EXPECT_FALSE(context.caretRectTopDown(1024));
    // A caret 100 px above the bottom of a 1024 px screen is 904 px down from its top edge.
    context.caretRect = QRectF(300, 100, 1, 20);
    EXPECT_EQ(context.caretRectTopDown(1024), QRectF(300, 904, 1, 20));
    // A screen above the primary one has negative top-down coordinates.
    context.caretRect = QRectF(10, 1100, 1, 20);
    EXPECT_EQ(context.caretRectTopDown(1024), QRectF(10, -96, 1, 20));
}

TEST(FocusContextCapture, WithoutTrustHoldsOnlyTheNames) {
    Desk desk;
    desk.accessibility.trusted = false;
    const FocusContext context = desk.capture();
    EXPECT_EQ(context.appName, "Notes");
    EXPECT_EQ(context.bundleID, "com.example.notes");
    EXPECT_EQ(context.windowTitle, "");
    EXPECT_FALSE(context.role || context.element || context.textBefore || context.selectedText ||
                 context.caretRect);
    EXPECT_EQ(desk.accessibility.applicationRequests, 0);
}

TEST(FocusContextCapture, WithoutAnApplicationIsEmpty) {
    FakeAccessibility accessibility;
    const FocusContext context = FocusContext::capture(accessibility, std::nullopt, true);
    EXPECT_EQ(context.appName, "");
    EXPECT_EQ(context.bundleID, "");
    EXPECT_FALSE(context.element);
}

TEST(FocusContextCapture, ReadsTheFocusedFieldWithItsText) {
    Desk desk;
    desk.field->bounds = [](TextRange) { return QRectF(200, 100, 0, 18); };
    const FocusContext context = desk.capture();
    EXPECT_EQ(context.windowTitle, "Shopping list");
    EXPECT_EQ(context.role, "AXTextArea");
    EXPECT_EQ(context.element, desk.field);
    EXPECT_EQ(context.textBefore, "Hello");
    EXPECT_EQ(context.selectedText, "");
    EXPECT_FALSE(context.isSecureField);
    ASSERT_TRUE(context.caretRect);
    EXPECT_EQ(*context.caretRect, QRectF(200, 900 - 118, 1, 18));
    EXPECT_EQ(desk.application->messagingTimeout, 0.25);
    EXPECT_EQ(desk.field->messagingTimeout, 0.25);
}

TEST(FocusContextCapture, WithoutReadTextLeavesTheTextUnread) {
    Desk desk;
    const FocusContext context = desk.capture(false);
    EXPECT_EQ(context.windowTitle, "Shopping list");
    EXPECT_EQ(context.role, "AXTextArea");
    EXPECT_FALSE(context.textBefore || context.selectedText || context.caretRect);
    EXPECT_FALSE(desk.field->readAnyText());
}

TEST(FocusContextCapture, PasswordFieldIsNeverRead) {
    Desk desk;
    desk.field->roleValue = QStringLiteral("AXTextField");
    desk.field->subroleValue = QStringLiteral("AXSecureTextField");
    desk.field->bounds = [](TextRange) { return QRectF(200, 100, 0, 18); };
    const FocusContext context = desk.capture(true);
    EXPECT_TRUE(context.isSecureField);
    EXPECT_EQ(context.role, "AXTextField");
    EXPECT_EQ(context.element, desk.field);
    EXPECT_FALSE(context.textBefore || context.selectedText || context.caretRect);
    EXPECT_FALSE(desk.field->readAnyText()) << desk.field->reads.join(u',').toStdString();
}

// A terminal's screen is not its input line: whether the bus says so or the app knows the program
// as a terminal, nothing of it is read and no element is kept to select in or read back, as for
// a terminal off the bus.
TEST(FocusContextCapture, ATerminalIsAFieldThatCannotBeRead) {
    const struct {
        const char* name;
        QString subrole;
        QString bundleID;
    } rows[] = {
        {"the bus says terminal", QStringLiteral("AXTerminal"), QStringLiteral("org.example.Builder")},
        {"a program known as a terminal", QString(), QStringLiteral("com.apple.Terminal")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Desk desk;
        desk.app.bundleIdentifier = row.bundleID;
        if (!row.subrole.isEmpty()) desk.field->subroleValue = row.subrole;
        desk.field->bounds = [](TextRange) { return QRectF(200, 100, 0, 18); };
        const FocusContext context = desk.capture(true);
        EXPECT_FALSE(context.element);
        EXPECT_EQ(context.application, desk.application);
        EXPECT_FALSE(context.isSecureField);
        EXPECT_FALSE(context.textBefore || context.selectedText || context.caretRect);
        EXPECT_FALSE(desk.field->readAnyText()) << desk.field->reads.join(u',').toStdString();
        EXPECT_EQ(context.spaced(QStringLiteral("Hi"), true), QStringLiteral("Hi "));
        EXPECT_FALSE(context.selectBeforeCaret(2));
    }
}

TEST(FocusContextCapture, WithoutAFocusedElementKeepsNamesAndTitle) {
    Desk desk;
    desk.application->focused = nullptr;
    const FocusContext context = desk.capture();
    EXPECT_EQ(context.appName, "Notes");
    EXPECT_EQ(context.windowTitle, "Shopping list");
    EXPECT_FALSE(context.role || context.element || context.textBefore);
}

// A program too busy to answer the capture's reads in time (each takes longer than the capture
// waits) is read again once it answers; one that answers at once that its field has no caret,
// or that no longer answers at all, is not. A field found only then is read, unless it is a
// password field. A field its program never told the text of is still one that tells it: a paste
// is judged there by what it shows, never taken on trust as one into a field that cannot be read.
struct UnansweredCase {
    const char* name;
    bool elementFoundLate; // the busy program's focused element did not come in time either
    bool answersAtOnce;    // the reads came back in time, with nothing
    bool stopped;          // it no longer answers once the take is processed
    std::optional<QString> lateSubrole;
    bool unanswered;
    std::optional<QString> textBefore; // after the second read
    bool stillUnanswered = false;      // after the second read
};

class FocusContextUnanswered : public ::testing::TestWithParam<UnansweredCase> {};

TEST_P(FocusContextUnanswered, IsReadAgainOnlyWhileTheProgramAnswers) {
    const UnansweredCase& c = GetParam();
    Desk desk;
    bool busy = true;
    const QStringList slowReads{QStringLiteral("focusedUIElement"), QStringLiteral("selectedText"),
                                QStringLiteral("selectedTextRange")};
    const auto slow = [&busy, &slowReads, &c](FakeElement& element) {
        if (busy && !c.answersAtOnce && slowReads.contains(element.reads.last())) QThread::msleep(300);
    };
    desk.application->onRead = [&] { slow(*desk.application); };
    desk.field->onRead = [&] { slow(*desk.field); };
    if (c.elementFoundLate) desk.application->focused.reset();
    desk.field->range.reset();
    desk.field->selectedTextValue.reset();

    FocusContext context = desk.capture();
    EXPECT_EQ(context.textUnanswered, c.unanswered);
    EXPECT_FALSE(context.textBefore.has_value());
    busy = false;
    desk.application->focused = desk.field;
    desk.field->range = TextRange{5, 0};
    desk.field->selectedTextValue = QString();
    desk.field->subroleValue = c.lateSubrole;
    desk.field->answering = desk.application->answering = !c.stopped;
    desk.field->reads.clear();

    context.readUnanswered();
    EXPECT_EQ(context.textUnanswered, c.stillUnanswered);
    EXPECT_EQ(context.textBefore, c.textBefore);
    EXPECT_EQ(context.fieldWasRead(), c.stillUnanswered || c.textBefore.has_value());
    if (c.stopped) {
        EXPECT_FALSE(desk.field->readAnyText());
    }
    if (c.textBefore) {
        EXPECT_EQ(context.element, desk.field);
    }
    if (c.lateSubrole) {
        EXPECT_FALSE(context.element);
        EXPECT_FALSE(desk.field->readAnyText());
    }
    EXPECT_EQ(desk.field->messagingTimeout, 0.25);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, FocusContextUnanswered,
    ::testing::Values(
        UnansweredCase{"BusyField", false, false, false, std::nullopt, true, QStringLiteral("Hello")},
        UnansweredCase{"BusyProgramWithoutItsElement", true, false, false, std::nullopt, true,
                       QStringLiteral("Hello")},
        UnansweredCase{"PasswordFieldFoundLate", true, false, false, QStringLiteral("AXSecureTextField"),
                       true, std::nullopt},
        UnansweredCase{"StoppedBeforeTheSecondRead", false, false, true, std::nullopt, true, std::nullopt, true},
        UnansweredCase{"NoCaretAtOnce", false, true, false, std::nullopt, false, std::nullopt}),
    [](const ::testing::TestParamInfo<UnansweredCase>& row) { return std::string(row.param.name); });

TEST(FocusContextCapture, AsksEachProcessToBuildItsTreeOnce) {
    Desk desk;
    desk.capture();
    desk.capture(false);
    FocusContext::visibleText(desk.accessibility, desk.app, nullptr, 4000);
    EXPECT_EQ(desk.application->manualAccessibilityRequests, 1);
}

struct TextBeforeCase {
    const char* name;
    std::optional<QString> value;
    std::optional<TextRange> range;
    bool answersStringForRange;
    std::optional<QString> expected;
    friend void PrintTo(const TextBeforeCase& c, std::ostream* os) { *os << c.name; }
};

class FocusContextTextBefore : public ::testing::TestWithParam<TextBeforeCase> {};

TEST_P(FocusContextTextBefore, ReadsUpTo300UnitsBeforeTheCaret) {
    const auto& c = GetParam();
    Desk desk;
    desk.field->textValue = c.value;
    desk.field->range = c.range;
    desk.field->answersStringForRange = c.answersStringForRange;
    EXPECT_EQ(desk.capture().textBefore, c.expected);
}

const QString longText = repeated(1200);

INSTANTIATE_TEST_SUITE_P(
    Cases, FocusContextTextBefore,
    ::testing::Values(
        TextBeforeCase{"CaretAtStartOfValue", QStringLiteral("abc"), TextRange{0, 0}, true, QString()},
        TextBeforeCase{"CaretAtStartWithoutValue", std::nullopt, TextRange{0, 0}, true, std::nullopt},
        TextBeforeCase{"Caret1000", longText, TextRange{1000, 0}, true, longText.mid(700, 300)},
        TextBeforeCase{"ShortPrefix", QStringLiteral("Hello world"), TextRange{5, 0}, true,
                       QStringLiteral("Hello")},
        TextBeforeCase{"SelectionStartCounts", QStringLiteral("Hello world"), TextRange{6, 5}, true,
                       QStringLiteral("Hello ")},
        TextBeforeCase{"ValueWhenRangeReadRefused", longText, TextRange{1000, 0}, false,
                       longText.mid(700, 300)},
        TextBeforeCase{"ValueShorterThanCaret", QStringLiteral("abc"), TextRange{10, 0}, false, std::nullopt},
        TextBeforeCase{"NegativeLocation", QStringLiteral("abc"), TextRange{-1, 0}, true, std::nullopt},
        TextBeforeCase{"NoRange", QStringLiteral("abc"), std::nullopt, true, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

struct CaretCase {
    const char* name;
    QList<QRectF> screens;
    std::function<std::optional<QRectF>(TextRange)> bounds;
    std::optional<QRectF> expected;
    friend void PrintTo(const CaretCase& c, std::ostream* os) { *os << c.name; }
};

class FocusContextCaret : public ::testing::TestWithParam<CaretCase> {};

TEST_P(FocusContextCaret, ConvertsToBottomLeftScreenCoordinates) {
    const auto& c = GetParam();
    Desk desk;
    desk.accessibility.screens = c.screens;
    desk.field->range = TextRange{5, 0};
    desk.field->bounds = c.bounds;
    EXPECT_EQ(desk.capture().caretRect, c.expected);
}

const QList<QRectF> oneScreen{QRectF(0, 0, 1000, 800)};
const QList<QRectF> twoScreens{QRectF(0, 0, 1000, 800), QRectF(1000, 0, 1000, 800)};

std::function<std::optional<QRectF>(TextRange)> answers(std::optional<QRectF> empty,
                                                        std::optional<QRectF> oneChar) {
    return [=](TextRange r) { return r.length == 0 ? empty : oneChar; };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FocusContextCaret,
    ::testing::Values(
        CaretCase{"BareCaret", oneScreen, answers(QRectF(100, 200, 0, 18), std::nullopt),
                  QRectF(100, 582, 1, 18)},
        CaretCase{"RightEdgeOfCharacterBefore", oneScreen, answers(QRectF(), QRectF(90, 200, 10, 18)),
                  QRectF(100, 582, 1, 18)},
        CaretCase{"TooTallKeepsLastAnswer", oneScreen,
                  answers(QRectF(10, 10, 0, 300), QRectF(50, 20, 8, 250)), QRectF(50, 530, 8, 250)},
        CaretCase{"FlatIsAbsent", oneScreen, answers(QRectF(100, 200, 0, 2), QRectF(100, 200, 5, 1)),
                  std::nullopt},
        CaretCase{"AtTheOriginIsAbsent", oneScreen, answers(QRectF(0, 782, 0, 18), std::nullopt),
                  std::nullopt},
        CaretCase{"OffEveryScreenIsAbsent", oneScreen, answers(QRectF(5000, 200, 0, 18), std::nullopt),
                  std::nullopt},
        CaretCase{"OnTheSecondScreen", twoScreens, answers(QRectF(1500, 200, 0, 18), std::nullopt),
                  QRectF(1500, 582, 1, 18)},
        CaretCase{"NoScreens", {}, answers(QRectF(100, 200, 0, 18), std::nullopt), std::nullopt},
        CaretCase{"NoAnswers", oneScreen, answers(std::nullopt, std::nullopt), std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

struct SelectCase {
    const char* name;
    std::optional<TextRange> range;
    qint64 length;
    bool accepts;
    std::optional<TextRange> expectedSet;
    friend void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }
};

class FocusContextSelectBeforeCaret : public ::testing::TestWithParam<SelectCase> {};

TEST_P(FocusContextSelectBeforeCaret, SelectsOnlyBeforeABareCaret) {
    const auto& c = GetParam();
    auto field = std::make_shared<FakeElement>();
    field->range = c.range;
    field->acceptsSelection = c.accepts;
    const FocusContext context{.element = field};
    EXPECT_EQ(context.selectBeforeCaret(c.length), c.accepts && c.expectedSet.has_value());
    EXPECT_EQ(field->setRange, c.accepts ? c.expectedSet : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FocusContextSelectBeforeCaret,
    ::testing::Values(SelectCase{"BareCaret", TextRange{11, 0}, 5, true, TextRange{6, 5}},
                      SelectCase{"WholePrefix", TextRange{5, 0}, 5, true, TextRange{0, 5}},
                      SelectCase{"ExistingSelection", TextRange{11, 3}, 5, true, std::nullopt},
                      SelectCase{"CaretTooEarly", TextRange{4, 0}, 5, true, std::nullopt},
                      SelectCase{"ZeroLength", TextRange{11, 0}, 0, true, std::nullopt},
                      SelectCase{"NoRange", std::nullopt, 5, true, std::nullopt},
                      SelectCase{"Refused", TextRange{11, 0}, 5, false, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FocusContextSelectBeforeCaret, WithoutAnElementDoesNothing) {
    EXPECT_FALSE(FocusContext{}.selectBeforeCaret(3));
}

TEST(FocusContextTextTarget, TheFileManagerWithoutAFieldAndOurOwnWindowsHaveNone) {
    struct Case {
        const char* bundleID;
        std::optional<QString> role;
        bool expected;
        bool ownBox = false;
    };
    const Case cases[] = {
        {"com.apple.finder", QStringLiteral("AXList"), true},
        {"com.apple.finder", std::nullopt, true},
        {"com.apple.finder", QStringLiteral("AXTextField"), false},
        {"com.apple.finder", QStringLiteral("AXWebArea"), false},
        {"com.apple.Finder", QStringLiteral("AXList"), false},
        {"com.example.notes", QStringLiteral("AXList"), false},
        {"com.example.notes", std::nullopt, false},
        {"com.talvoren.app", QStringLiteral("AXTextField"), true},
        {"com.talvoren.app", std::nullopt, true},
        {"com.talvoren.app", std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        FocusContext context{.bundleID = QString::fromLatin1(c.bundleID), .role = c.role};
        context.ownBox = c.ownBox;
        EXPECT_EQ(context.hasNoTextTarget(), c.expected)
            << c.bundleID << " " << c.role.value_or("-").toStdString();
    }
}

// Our own windows are read from Qt, not from the bus: each text box of theirs that takes text is a
// place for the take, its text before the caret known, and read again later as it stands; a
// password box is a password field; elsewhere in them there is none.
TEST(FocusContextTextTarget, InOurOwnWindowsEveryTextBoxTakesTheText) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* box = new QPlainTextEdit(QStringLiteral("Hello world"));
    auto* line = new QLineEdit(QStringLiteral("Hello world"));
    auto* rich = new QTextEdit(QStringLiteral("Hello world"));
    auto* combo = new QComboBox;
    combo->setEditable(true);
    combo->setEditText(QStringLiteral("Hello world"));
    auto* shown = new QPlainTextEdit(QStringLiteral("Hello world"));
    shown->setReadOnly(true);
    auto* secret = new QLineEdit(QStringLiteral("Hello world"));
    secret->setEchoMode(QLineEdit::Password);
    auto* button = new QPushButton(QStringLiteral("Hello"));
    for (QWidget* widget : std::initializer_list<QWidget*>{box, line, rich, combo, shown, secret, button})
        layout->addWidget(widget);
    window.show();
    QApplication::setActiveWindow(&window);

    const RunningApplication ours{QCoreApplication::applicationPid(), QStringLiteral("Talvoren"),
                                  QStringLiteral("com.talvoren.app")};
    const RunningApplication other{nextPid(), QStringLiteral("Notes"), QStringLiteral("com.example.notes")};
    // Puts the caret at `caret` with the selection from `anchor`, in whatever box `widget` types into.
    const auto select = [](QWidget* widget, int caret, int anchor) {
        if (auto* c = qobject_cast<QComboBox*>(widget)) widget = c->lineEdit();
        if (auto* l = qobject_cast<QLineEdit*>(widget)) {
            l->setSelection(anchor, caret - anchor);
            if (caret == anchor) l->setCursorPosition(caret);
            return;
        }
        const auto apply = [&](auto* editor) {
            QTextCursor cursor = editor->textCursor();
            cursor.setPosition(anchor);
            cursor.setPosition(caret, QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
        };
        if (auto* p = qobject_cast<QPlainTextEdit*>(widget)) apply(p);
        if (auto* r = qobject_cast<QTextEdit*>(widget)) apply(r);
    };
    struct Case {
        const char* name;
        QWidget* focused;
        int caret, anchor;
        const RunningApplication* front;
        bool readText;
        bool target;
        std::optional<QString> before, selected;
        bool secure = false;
    };
    const Case cases[] = {
        {"a text editor, a caret", box, 5, 5, &ours, true, true, QStringLiteral("Hello"), QString()},
        {"a text editor, a selection", box, 11, 6, &ours, true, true, QStringLiteral("Hello "),
         QStringLiteral("world")},
        {"a text editor, not read", box, 5, 5, &ours, false, true, std::nullopt, std::nullopt},
        {"a line", line, 11, 6, &ours, true, true, QStringLiteral("Hello "), QStringLiteral("world")},
        {"a rich text editor", rich, 5, 5, &ours, true, true, QStringLiteral("Hello"), QString()},
        {"an editable list's line", combo, 5, 5, &ours, true, true, QStringLiteral("Hello"), QString()},
        {"a read-only box", shown, 5, 5, &ours, true, false, std::nullopt, std::nullopt},
        {"a password box", secret, 5, 5, &ours, true, false, std::nullopt, std::nullopt, true},
        {"a button", button, 0, 0, &ours, true, false, std::nullopt, std::nullopt},
        {"another program in front", box, 5, 5, &other, true, false, std::nullopt, std::nullopt},
    };
    FakeAccessibility accessibility;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.focused->setFocus();
        select(c.focused, c.caret, c.anchor);
        ASSERT_EQ(QApplication::focusWidget(), c.focused);
        const FocusContext context = FocusContext::capture(accessibility, *c.front, c.readText);
        EXPECT_EQ(context.ownBox, c.target);
        EXPECT_EQ(context.isSecureField, c.secure);
        EXPECT_EQ(context.hasNoTextTarget(), c.front == &ours && !c.target);
        EXPECT_EQ(context.textBefore, c.before);
        EXPECT_EQ(context.selectedText, c.selected);
        if (c.target) {
            // What the box holds before its caret now is what a paste there is judged by.
            EXPECT_EQ(context.textBeforeCaretNow(300),
                      QStringLiteral("Hello world").left(std::min(c.caret, c.anchor)));
        }
    }
    // A box that went is read as nothing.
    QLineEdit* gone = new QLineEdit(QStringLiteral("Hello"), &window);
    gone->show();
    gone->setFocus();
    gone->setCursorPosition(5);
    const FocusContext context = FocusContext::capture(accessibility, ours, true);
    EXPECT_EQ(context.textBeforeCaretNow(300), QStringLiteral("Hello"));
    delete gone;
    EXPECT_EQ(context.textBeforeCaretNow(300), std::nullopt);
}

TEST(FocusContextRecord, BuildsFromNamesAlone) {
    const FocusContext context{QStringLiteral("Mail"), QStringLiteral("com.apple.mail")};
    EXPECT_EQ(context.appName, "Mail");
    EXPECT_EQ(context.windowTitle, "");
    EXPECT_FALSE(context.isSecureField);
    EXPECT_FALSE(context.textBefore || context.selectedText || context.role || context.element ||
                 context.caretRect || context.conversation);
}

namespace {

std::shared_ptr<FakeElement> node(const char* role, std::optional<QString> value = std::nullopt,
                                  QList<std::shared_ptr<AccessibleElement>> children = {}) {
    auto element = std::make_shared<FakeElement>();
    element->roleValue = QString::fromLatin1(role);
    element->textValue = std::move(value);
    element->childList = std::move(children);
    return element;
}

} // namespace

TEST(FocusContextVisibleText, CollectsLabelsInOrderLeavingOutTheFieldAndControls) {
    Desk desk;
    auto field = node("AXTextArea", QStringLiteral("draft reply that must stay out"),
                      {node("AXStaticText", QStringLiteral("inside the field"))});
    auto titled = node("AXHeading");
    titled->titleValue = QStringLiteral("  Inbox — today  ");
    auto described = node("AXStaticText");
    described->descriptionValue = QStringLiteral("Sent by Priya");
    desk.window->childList = QList<std::shared_ptr<AccessibleElement>>{
        titled,
        node("AXGroup", std::nullopt,
             {node("AXStaticText", QStringLiteral("Lunch at noon?")),
              node("AXStaticText", QStringLiteral("Lunch at noon?")),
              node("AXStaticText", QStringLiteral("   ")), described}),
        node("AXButton", std::nullopt, {node("AXStaticText", QStringLiteral("Send"))}),
        node("AXToolbar", std::nullopt, {node("AXStaticText", QStringLiteral("Bold"))}),
        field,
        node("AXStaticText", QStringLiteral("Lunch at noon?")),
    };
    EXPECT_EQ(FocusContext::visibleText(desk.accessibility, desk.app, field, 4000),
              "Inbox — today\nLunch at noon?\nSent by Priya\nLunch at noon?");
    EXPECT_EQ(desk.application->messagingTimeout, 0.2);
}

TEST(FocusContextVisibleText, KeepsTheLastCharactersAndNeedsMoreThanTwenty) {
    Desk desk;
    desk.window->childList =
        QList<std::shared_ptr<AccessibleElement>>{node("AXStaticText", QStringLiteral("OK"))};
    EXPECT_EQ(FocusContext::visibleText(desk.accessibility, desk.app, nullptr, 4000), std::nullopt);

    // Exactly twenty characters is still too little; the flag is one character.
    desk.window->childList = QList<std::shared_ptr<AccessibleElement>>{
        node("AXStaticText", QStringLiteral("0123456789012345678🇮🇳"))};
    EXPECT_EQ(FocusContext::visibleText(desk.accessibility, desk.app, nullptr, 4000), std::nullopt);

    desk.window->childList = QList<std::shared_ptr<AccessibleElement>>{
        node("AXStaticText", QStringLiteral("The meeting moved to 🇮🇳 time"))};
    EXPECT_EQ(FocusContext::visibleText(desk.accessibility, desk.app, nullptr, 6), "🇮🇳 time");
}

TEST(FocusContextVisibleText, StopsAtTheDeadline) {
    Desk desk;
    qint64 now = 0;
    QList<std::shared_ptr<AccessibleElement>> labels;
    for (int i = 0; i < 50; ++i) {
        auto label = node("AXStaticText", QStringLiteral("Line number %1 of the thread").arg(i));
        label->onRead = [&now] { now += 50; };
        labels << label;
    }
    desk.window->childList = labels;
    const auto text =
        FocusContext::visibleText(desk.accessibility, desk.app, nullptr, 4000, [&now] { return now; });
    ASSERT_TRUE(text);
    const auto lines = text->split(u'\n');
    // Each label costs two reads (role, value) of 50 ms; 600 ms allow six or seven of them.
    EXPECT_GE(lines.size(), 6);
    EXPECT_LE(lines.size(), 7);
    EXPECT_EQ(lines.first(), "Line number 0 of the thread");
}

TEST(FocusContextVisibleText, StopsAtDepthSixty) {
    Desk desk;
    std::shared_ptr<FakeElement> deepest = node("AXStaticText", QStringLiteral("Too deep to be seen at all"));
    std::shared_ptr<FakeElement> chain = deepest;
    // The label sits at depth 60 below the window.
    for (int depth = 59; depth >= 1; --depth)
        chain = node("AXGroup", std::nullopt, {chain});
    desk.window->childList = QList<std::shared_ptr<AccessibleElement>>{
        chain, node("AXStaticText", QStringLiteral("Shallow enough to be read"))};
    EXPECT_EQ(FocusContext::visibleText(desk.accessibility, desk.app, nullptr, 4000),
              "Shallow enough to be read");
}

TEST(FocusContextVisibleText, AbsentWithoutTrustOrWindow) {
    Desk desk;
    desk.window->childList = QList<std::shared_ptr<AccessibleElement>>{
        node("AXStaticText", QStringLiteral("Plenty of text to read here"))};
    EXPECT_TRUE(FocusContext::visibleText(desk.accessibility, desk.app, nullptr, 4000));
    EXPECT_FALSE(FocusContext::visibleText(desk.accessibility, std::nullopt, nullptr, 4000));
    desk.application->window = nullptr;
    EXPECT_FALSE(FocusContext::visibleText(desk.accessibility, desk.app, nullptr, 4000));
    desk.accessibility.trusted = false;
    EXPECT_FALSE(FocusContext::visibleText(desk.accessibility, desk.app, nullptr, 4000));
}
