#include "settings/FocusContext.h"

#include "platform/Accessibility.h"
#include "platform/OwnFields.h"
#include "settings/PromptMode.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QThread>

#include <algorithm>
#include <utility>

namespace talvoren {

namespace {

constexpr double captureTimeout = 0.25;
constexpr double walkTimeout = 0.2;
constexpr qint64 textBeforeLimit = 300;
constexpr qint64 walkBudgetMs = 600;
constexpr int walkMaxVisited = 6000;
constexpr int walkMaxDepth = 60;
constexpr int visibleTextMinimum = 20;
// How long a field that took a selection request may take to show it before it is not trusted.
constexpr qint64 selectionConfirmMs = 500;
// How long a program that did not answer a selection request may take to get to it, while it
// answers at all, and how long each read of its selection then waits.
constexpr qint64 selectionSettleMs = 10000;
constexpr double settleReadTimeout = 2.0;
constexpr qint64 captureTimeoutMs = qint64(captureTimeout * 1000);
constexpr qint64 settleReadTimeoutMs = qint64(settleReadTimeout * 1000);
// How long a program too busy to answer the capture may take to answer its reads again.
constexpr qint64 unansweredSettleMs = 10000;

const QString secureSubrole = QStringLiteral("AXSecureTextField");
const QString terminalSubrole = QStringLiteral("AXTerminal");

// Only the main thread touches this set, so it needs no lock.
QSet<qint64>& accessibilityEnabledPIDs() {
    static QSet<qint64> pids;
    return pids;
}

// Asked once per process; a failed attempt is not repeated.
void enableAccessibilityTree(AccessibleElement& application, qint64 pid) {
    auto& pids = accessibilityEnabledPIDs();
    if (pids.contains(pid)) return;
    pids.insert(pid);
    application.enableManualAccessibility();
}

std::optional<TextRange> selectedRange(const AccessibleElement& element) {
    const auto range = element.selectedTextRange();
    if (!range || range->location < 0) return std::nullopt;
    return range;
}

std::optional<QString> readTextBeforeCaret(const AccessibleElement& element, qint64 limit) {
    const auto range = selectedRange(element);
    if (!range) return std::nullopt;
    const qint64 location = range->location;
    const qint64 start = std::max<qint64>(0, location - limit);
    const qint64 length = location - start;
    if (length == 0) {
        if (element.value()) return QString();
        return std::nullopt;
    }
    if (auto text = element.stringForRange({start, length})) return text;
    const auto value = element.value();
    if (value && value->size() >= location) return value->mid(start, length);
    return std::nullopt;
}

std::optional<QRectF> caretBounds(const AccessibleElement& element, const QList<QRectF>& screens) {
    const auto range = selectedRange(element);
    if (!range) return std::nullopt;
    const qint64 loc = range->location;

    QRectF rect;
    const TextRange candidates[] = {{loc, 0}, {std::max<qint64>(loc - 1, 0), 1}};
    for (const auto& candidate : candidates) {
        const auto bounds = element.boundsForRange(candidate);
        if (!bounds) continue;
        rect = *bounds;
        if (rect.height() > 2 && rect.height() < 200) {
            if (candidate.length == 1) rect = QRectF(rect.x() + rect.width(), rect.y(), 1, rect.height());
            break;
        }
    }
    if (rect.height() <= 2) return std::nullopt;
    if (screens.isEmpty()) return std::nullopt;

    // Element rectangles grow downwards from the primary screen's top; snapshots use the
    // bottom-left origin the rest of the program places windows with.
    const qreal primaryHeight = screens.first().height();
    const auto flip = [primaryHeight](const QRectF& r) {
        return QRectF(r.x(), primaryHeight - (r.y() + r.height()), r.width(), r.height());
    };
    QRectF result = flip(rect);
    result.setWidth(std::max<qreal>(result.width(), 1));
    if (!(result.x() > 1 || result.y() > 1)) return std::nullopt;
    for (const auto& screen : screens)
        if (result.intersects(flip(screen))) return result;
    return std::nullopt;
}

qint64 graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The last `limit` user-perceived characters.
QString lastCharacters(const QString& text, qint64 limit) {
    if (limit <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qint64 taken = 0;
    qsizetype position = text.size();
    while (taken < limit) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1) break;
        position = previous;
        ++taken;
    }
    return text.mid(position);
}

// Takes `element` as the field the take is for; false for a password field or a terminal, whose
// text is never read.
bool takeField(FocusContext& context, const std::shared_ptr<AccessibleElement>& element) {
    element->setMessagingTimeout(captureTimeout);
    context.element = element;
    context.role = element->role();
    // Nothing of a password field's text, selection or caret is ever read.
    const std::optional<QString> subrole = element->subrole();
    if (subrole == secureSubrole) {
        context.isSecureField = true;
        return false;
    }
    // A terminal's screen is not its input line: what stands before its cursor is prompt and
    // output as much as the line being typed, and a selection made there is not one its shell
    // sees. It is a field that cannot be read, as a terminal off the bus is.
    if (subrole == terminalSubrole || PromptMode::terminals().contains(context.bundleID)) {
        context.element.reset();
        return false;
    }
    return true;
}

// Reads the field's selection and the text before its caret; false when nothing came back only
// because the reads ran out of `boundMs`: a busy program, not a field without text.
bool readFieldText(FocusContext& context, const AccessibleElement& element, qint64 boundMs) {
    QElapsedTimer clock;
    clock.start();
    context.selectedText = element.selectedText();
    context.textBefore = readTextBeforeCaret(element, textBeforeLimit);
    return (context.selectedText && context.textBefore) || clock.elapsed() < boundMs;
}

struct Walk {
    const std::shared_ptr<AccessibleElement>& excluding;
    std::function<qint64()> now;
    qint64 deadline = 0;
    int visited = 0;
    QStringList lines{};

    void visit(const std::shared_ptr<AccessibleElement>& element, int depth) {
        if (visited >= walkMaxVisited || depth >= walkMaxDepth) return;
        if (now() > deadline) return;
        ++visited;
        if (excluding && element->isSameElement(*excluding)) return;

        static const QSet<QString> textRoles{QStringLiteral("AXStaticText"), QStringLiteral("AXHeading")};
        static const QSet<QString> skipped{QStringLiteral("AXButton"), QStringLiteral("AXImage"),
                                           QStringLiteral("AXMenuBar"), QStringLiteral("AXToolbar")};
        const QString role = element->role().value_or(QString());
        if (textRoles.contains(role)) {
            auto text = element->value();
            if (!text) text = element->title();
            if (!text) text = element->elementDescription();
            const QString line = text.value_or(QString()).trimmed();
            if (!line.isEmpty() && (lines.isEmpty() || lines.last() != line)) lines << line;
            return;
        }
        if (skipped.contains(role)) return;
        const auto children = element->children();
        if (!children) return;
        for (const auto& child : *children)
            if (child) visit(child, depth + 1);
    }
};

} // namespace

const QStringList& FocusContext::textRoles() {
    static const QStringList roles{QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                   QStringLiteral("AXComboBox"), QStringLiteral("AXSearchField"),
                                   QStringLiteral("AXWebArea")};
    return roles;
}

FocusContext FocusContext::capture(Accessibility& accessibility, const std::optional<RunningApplication>& app,
                                   bool readText) {
    FocusContext context;
    if (!app) return context;
    context.appName = app->localizedName;
    context.bundleID = app->bundleIdentifier;
    if (app->processIdentifier == QCoreApplication::applicationPid()) {
        if (const auto box = OwnFields::focusedBox(textBeforeLimit)) {
            if (box->secret) {
                context.isSecureField = true;
                return context;
            }
            context.ownBox = true;
            context.ownBoxWidget = box->widget;
            if (readText) {
                context.textBefore = box->textBeforeCaret;
                context.selectedText = box->selectedText;
            }
        }
    }
    if (!accessibility.isTrusted()) return context;

    const auto application = accessibility.applicationElement(app->processIdentifier);
    if (!application) return context;
    application->setMessagingTimeout(captureTimeout);
    enableAccessibilityTree(*application, app->processIdentifier);
    context.application = application;

    if (const auto window = application->focusedWindow())
        context.windowTitle = window->title().value_or(QString());

    QElapsedTimer clock;
    clock.start();
    const auto element = application->focusedUIElement();
    if (!element) {
        // Nothing tells a password field apart in an application that hides its fields: whatever
        // has the focus there is treated as one.
        context.fieldsHidden = accessibility.hidesItsFields(app->processIdentifier);
        context.isSecureField = context.fieldsHidden;
        context.textUnanswered = readText && !context.fieldsHidden && clock.elapsed() >= captureTimeoutMs;
        return context;
    }
    if (!takeField(context, element)) return context;

    if (readText) {
        context.textUnanswered = !readFieldText(context, *element, captureTimeoutMs);
        context.caretRect = caretBounds(*element, accessibility.screenFrames());
    }
    return context;
}

void FocusContext::readUnanswered() {
    if (!std::exchange(textUnanswered, false)) return;
    const QDeadlineTimer deadline(unansweredSettleMs);
    // Asked first with the capture's short bound, so a stopped program costs no long read.
    while (!deadline.hasExpired()) {
        const auto& program = element ? element : application;
        if (!program || !program->answers()) break;
        if (element) {
            element->setMessagingTimeout(settleReadTimeout);
            const bool answered = readFieldText(*this, *element, settleReadTimeoutMs);
            element->setMessagingTimeout(captureTimeout);
            if (answered) return;
            continue;
        }
        QElapsedTimer clock;
        clock.start();
        application->setMessagingTimeout(settleReadTimeout);
        const auto found = application->focusedUIElement();
        application->setMessagingTimeout(captureTimeout);
        if (!found && clock.elapsed() < settleReadTimeoutMs) return;
        if (!found) continue;
        // A password field or a terminal found only now stays as the capture left it.
        FocusContext field = *this;
        if (!takeField(field, found)) return;
        *this = field;
    }
    // A field whose program has not told its text yet still holds one.
    textUnanswered = element != nullptr;
}

std::optional<QRectF> FocusContext::caretRectTopDown(qreal primaryHeight) const {
    if (!caretRect) return std::nullopt;
    return QRectF(caretRect->x(), primaryHeight - (caretRect->y() + caretRect->height()), caretRect->width(),
                  caretRect->height());
}

FocusContext FocusContext::capture(const std::optional<RunningApplication>& app, bool readText) {
    return capture(Accessibilities::system(), app, readText);
}

std::optional<QString> FocusContext::visibleText(Accessibility& accessibility,
                                                 const std::optional<RunningApplication>& app,
                                                 const std::shared_ptr<AccessibleElement>& excluding,
                                                 int limit, const std::function<qint64()>& monotonicMs) {
    if (!app || !accessibility.isTrusted()) return std::nullopt;
    const auto application = accessibility.applicationElement(app->processIdentifier);
    if (!application) return std::nullopt;
    application->setMessagingTimeout(walkTimeout);
    enableAccessibilityTree(*application, app->processIdentifier);

    const auto window = application->focusedWindow();
    if (!window) return std::nullopt;

    QElapsedTimer clock;
    clock.start();
    Walk walk{excluding,
              monotonicMs ? monotonicMs : std::function<qint64()>([&clock] { return clock.elapsed(); })};
    walk.deadline = walk.now() + walkBudgetMs;
    walk.visit(window, 0);

    const QString text = walk.lines.join(QLatin1Char('\n'));
    if (graphemeCount(text) <= visibleTextMinimum) return std::nullopt;
    return lastCharacters(text, limit);
}

std::optional<QString> FocusContext::visibleText(const std::optional<RunningApplication>& app,
                                                 const std::shared_ptr<AccessibleElement>& excluding,
                                                 int limit) {
    return visibleText(Accessibilities::system(), app, excluding, limit);
}

std::optional<QString> FocusContext::textBeforeCaret(const AccessibleElement& element, qint64 limit) {
    return readTextBeforeCaret(element, limit);
}

std::optional<QString> FocusContext::textBeforeCaretNow(qint64 limit) const {
    if (ownBox) return OwnFields::textBeforeCaret(ownBoxWidget, limit);
    if (!element) return std::nullopt;
    return readTextBeforeCaret(*element, limit);
}

FocusContext::Selecting FocusContext::trySelectBeforeCaret(qint64 utf16Length) const {
    if (!element || utf16Length <= 0) return Selecting::refused;
    const auto range = selectedRange(*element);
    if (!range || range->length != 0 || range->location < utf16Length) return Selecting::refused;
    const TextRange wanted{range->location - utf16Length, utf16Length};
    // Chromium answers the call at once and applies the selection later, after a key sent now.
    if (element->setSelectedTextRange(wanted)) {
        const QDeadlineTimer deadline(selectionConfirmMs);
        for (;;) {
            if (selectedRange(*element) == wanted) return Selecting::made;
            if (deadline.hasExpired()) return Selecting::unconfirmed;
            QThread::msleep(10);
        }
    }
    // A call that did not answer is no refusal: GTK 4.8 makes the selection and never answers,
    // and a busy program makes it when it gets to the call, after a Backspace sent now. A program
    // handles its calls in order, so the first read of the selection it answers tells.
    element->setMessagingTimeout(settleReadTimeout);
    const QDeadlineTimer deadline(selectionSettleMs);
    Selecting outcome = Selecting::unconfirmed;
    for (;;) {
        if (const auto now = element->selectedTextRange()) {
            if (*now == wanted)
                outcome = Selecting::made;
            else if (*now == *range)
                outcome = Selecting::refused;
            break;
        }
        if (deadline.hasExpired() || !element->answers()) break;
        QThread::msleep(10);
    }
    element->setMessagingTimeout(captureTimeout);
    return outcome;
}

bool FocusContext::isOwnWindow() const {
    return bundleID == QLatin1String("com.talvoren.app");
}

bool FocusContext::hasNoTextTarget() const {
    // Our own windows cannot be read over the bus while a take runs: the text goes only into a
    // text box of theirs, read from Qt, never into whatever else has their focus.
    if (isOwnWindow()) return !ownBox;
    return bundleID == QLatin1String("com.apple.finder") && (!role || !textRoles().contains(*role));
}

} // namespace talvoren
