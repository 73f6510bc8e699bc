/*
 * Stands in for the desktop around a paste: a clipboard with its selection, a keyboard and a delay
 * queue, each driven by the test on its own thread. Writes replace the contents and raise a change
 * count, while pastes made through the helpers are noted per window, so code under test can see
 * both who asked and whether someone else copied since. A test can tie the parts together by
 * letting `onSend` call pastedText() when the paste stroke arrives. Delayed work, such as putting
 * the old contents back, then waits until advance() reaches it.
 */
#pragma once

#include "platform/Clipboard.h"
#include "platform/SyntheticKeys.h"

#include <QList>

#include <algorithm>

#include <functional>
#include <optional>

namespace talvoren::testing {

// A clipboard in memory; other applications' copies are made with `copyFromElsewhere`.
class MemoryClipboard final : public Clipboard {
public:
    ClipboardSnapshot contents;
    qint64 changes = 0;
    ClipboardSnapshot selectionContents;
    qint64 selectionChanges = 0;
    QList<ClipboardRequester> asked;
    QList<ClipboardRequester> selectionAsked;
    // The window the focused program's paste asks from.
    quint64 pastingWindow = 0;

    bool isAvailable() const override { return true; }
    // The first text/plain entry counts. Without one the result is nullopt, which differs from
    // text that is present but empty.
    std::optional<QString> text() const override {
        for (const auto& [format, bytes] : contents.formats)
            if (format == QLatin1String("text/plain")) return QString::fromUtf8(bytes);
        return std::nullopt;
    }
    std::optional<QString> selectionText() const override {
        for (const auto& [format, bytes] : selectionContents.formats)
            if (format == QLatin1String("text/plain")) return QString::fromUtf8(bytes);
        return std::nullopt;
    }
    ClipboardSnapshot snapshot() const override { return contents; }
    // Raises the count like any other write, so a caller that compares counts must read the count
    // again after its own restore. The noted requests stay.
    void restore(const ClipboardSnapshot& snapshot) override {
        contents = snapshot;
        ++changes;
    }
    void writeText(const QString& text, bool transient) override {
        // Starts from an empty snapshot, so no format of the previous contents survives beside the
        // new text.
        contents = {};
        contents.formats.append({QStringLiteral("text/plain"), text.toUtf8()});
        // The hint by which a password manager asks KDE's clipboard history not to keep the text.
        if (transient) contents.formats.append({QStringLiteral("x-kde-passwordManagerHint"), "secret"});
        ++changes;
        // The requests noted so far were for the previous contents; from here on `asked` tells who
        // wanted this text.
        asked.clear();
    }
    qint64 changeCount() const override { return changes; }
    QList<ClipboardRequester> requesters() const override { return asked; }

    ClipboardSnapshot selectionSnapshot() const override { return selectionContents; }
    void restoreSelection(const ClipboardSnapshot& snapshot) override {
        selectionContents = snapshot;
        ++selectionChanges;
    }
    void writeSelectionText(const QString& text) override {
        selectionContents = {};
        selectionContents.formats.append({QStringLiteral("text/plain"), text.toUtf8()});
        ++selectionChanges;
        selectionAsked.clear();
    }
    qint64 selectionChangeCount() const override { return selectionChanges; }
    QList<ClipboardRequester> selectionRequesters() const override { return selectionAsked; }
    // What a program's paste reads, from its window: it asks for the text, and we see the request.
    std::optional<QString> pastedText(std::optional<quint64> from = std::nullopt) {
        // Noted before the text is read, so a paste that finds no text still counts as a request.
        // A window given in `from` takes the place of `pastingWindow`.
        note(asked, from.value_or(pastingWindow), false);
        return text();
    }
    std::optional<QString> pastedSelection(std::optional<quint64> from = std::nullopt) {
        note(selectionAsked, from.value_or(pastingWindow), false);
        return selectionText();
    }
    // A program asks which formats the clipboard offers.
    void formatsAsked(quint64 from) { note(asked, from, true); }
    // Another application's text selected by the user.
    void selectElsewhere(const QString& text) {
        selectionContents = {};
        selectionContents.formats.append({QStringLiteral("text/plain"), text.toUtf8()});
        ++selectionChanges;
    }

    // Raises the count as writeText() does but leaves `asked` alone, so a change of owner shows
    // only in the count and the contents.
    void copyFromElsewhere(const QString& text) {
        contents = {};
        contents.formats.append({QStringLiteral("text/plain"), text.toUtf8()});
        ++changes;
    }

private:
    // Keeps one entry per window: two pastes and one format query from window 7 leave a single
    // entry with contentRequests raised by 2 and formatRequests by 1.
    static void note(QList<ClipboardRequester>& list, quint64 window, bool formatsOnly) {
        auto found = std::find_if(list.begin(), list.end(),
                                  [window](const ClipboardRequester& r) { return r.window == window; });
        // insert() returns the new entry's iterator, which the increment below needs in place of
        // end().
        if (found == list.end()) found = list.insert(list.end(), ClipboardRequester{window});
        ++(formatsOnly ? found->formatRequests : found->contentRequests);
    }
};

// Synthetic keys that are recorded instead of sent; `onSend` plays the focused application.
class RecordingKeys final : public SyntheticKeys {
public:
    bool available = true;
    QList<KeyStroke> sent;
    std::function<void(const KeyStroke&)> onSend;

    bool isAvailable() const override { return available; }
    bool send(const QList<KeyStroke>& strokes) override {
        // Refused as a whole: nothing is recorded and `onSend` does not run.
        if (!available) return false;
        for (const KeyStroke& stroke : strokes) {
            // Recorded before the callback, which therefore finds the current stroke last in
            // `sent`.
            sent << stroke;
            if (onSend) onSend(stroke);
        }
        return true;
    }
};

// Delayed steps held until the test runs them, in the order they fall due.
class ManualSchedule {
public:
    struct Step {
        qint64 dueMs;
        std::function<void()> run;
    };
    qint64 nowMs = 0;
    QList<Step> steps;

    // The returned function holds a pointer to this object, so the schedule must stay in place for
    // as long as the code under test may call it. Delays count from `nowMs` at the time of the
    // call.
    std::function<void(int, std::function<void()>)> schedule() {
        return [this](int delayMs, std::function<void()> step) {
            steps.append({nowMs + delayMs, std::move(step)});
        };
    }
    // Moves the clock on and runs every step due by then, including ones they schedule.
    void advance(qint64 ms) {
        const qint64 until = nowMs + ms;
        for (;;) {
            qsizetype next = -1;
            // Searched afresh after each step, since a step may add others. With steps due at 50
            // and 100, advance(100) runs the first at 50; if that one asks for a delay of 30, its
            // step runs at 80, before the one at 100. Equal times keep the order of adding.
            for (qsizetype i = 0; i < steps.size(); ++i)
                if (steps[i].dueMs <= until && (next < 0 || steps[i].dueMs < steps[next].dueMs)) next = i;
            if (next < 0) break;
            // Taken out of the list before it runs, as the step may append to the list and move
            // its elements.
            const Step step = steps.takeAt(next);
            nowMs = step.dueMs;
            step.run();
        }
        nowMs = until;
    }
};

} // namespace talvoren::testing
