#pragma once

#include "platform/Accessibility.h"

#include <QMap>
#include <QStringList>

#include <functional>

namespace talvoren::testing {

// An accessibility element whose every answer is set by the test; records what was read.
class FakeElement final : public AccessibleElement {
public:
    std::optional<QString> roleValue, subroleValue, titleValue, textValue, descriptionValue,
        selectedTextValue;
    std::optional<TextRange> range;
    // Answers stringForRange from textValue; false makes the element refuse that read.
    bool answersStringForRange = true;
    std::function<std::optional<QRectF>(TextRange)> bounds;
    bool acceptsSelection = true;
    // False plays GTK 4.8: the selection is made and the call never answered.
    bool answersSelection = true;
    // False plays Chromium: the call is answered at once and the selection is not shown yet; a
    // test's onRead may make it come later.
    bool appliesSelection = true;
    std::optional<TextRange> setRange;
    std::optional<QList<std::shared_ptr<AccessibleElement>>> childList;
    std::shared_ptr<AccessibleElement> window, focused;
    int manualAccessibilityRequests = 0;
    // False plays a program that has stopped answering: its text reads fail too.
    bool answering = true;
    double messagingTimeout = 0;
    // Every read, by name, in order.
    mutable QStringList reads;
    // Runs on every read (a test advances its clock here).
    std::function<void()> onRead;

    void setMessagingTimeout(double seconds) override { messagingTimeout = seconds; }
    std::optional<QString> role() const override { return read("role", roleValue); }
    std::optional<QString> subrole() const override { return read("subrole", subroleValue); }
    std::optional<QString> title() const override { return read("title", titleValue); }
    std::optional<QString> value() const override { return read("value", textValue); }
    std::optional<QString> elementDescription() const override {
        return read("description", descriptionValue);
    }
    std::optional<QString> selectedText() const override { return read("selectedText", selectedTextValue); }
    std::optional<TextRange> selectedTextRange() const override { return read("selectedTextRange", range); }
    std::optional<QString> stringForRange(TextRange r) const override {
        note("stringForRange");
        if (!answersStringForRange || !textValue || r.location + r.length > textValue->size())
            return std::nullopt;
        return textValue->mid(r.location, r.length);
    }
    std::optional<QRectF> boundsForRange(TextRange r) const override {
        note("boundsForRange");
        return bounds ? bounds(r) : std::nullopt;
    }
    bool setSelectedTextRange(TextRange r) override {
        note("setSelectedTextRange");
        if (!acceptsSelection) return false;
        setRange = r;
        if (appliesSelection) range = r;
        return answersSelection;
    }
    std::optional<QList<std::shared_ptr<AccessibleElement>>> children() const override {
        return read("children", childList);
    }
    std::shared_ptr<AccessibleElement> focusedWindow() const override {
        return read("focusedWindow", window);
    }
    std::shared_ptr<AccessibleElement> focusedUIElement() const override {
        return read("focusedUIElement", focused);
    }
    bool enableManualAccessibility() override {
        ++manualAccessibilityRequests;
        return false;
    }
    bool isSameElement(const AccessibleElement& other) const override { return &other == this; }
    bool answers() const override {
        note("answers");
        return answering;
    }

    // Reads of the text itself: a password field must see none of them.
    bool readAnyText() const {
        for (const char* name :
             {"value", "selectedText", "selectedTextRange", "stringForRange", "boundsForRange"})
            if (reads.contains(QLatin1String(name))) return true;
        return false;
    }

private:
    void note(const char* name) const {
        reads << QLatin1String(name);
        if (onRead) onRead();
    }
    template <typename T> T read(const char* name, const T& answer) const {
        note(name);
        return answer;
    }
};

class FakeAccessibility final : public Accessibility {
public:
    bool trusted = true;
    QMap<qint64, std::shared_ptr<FakeElement>> applications;
    QList<QRectF> screens{QRectF(0, 0, 1440, 900)};
    int applicationRequests = 0;

    bool isTrusted() const override { return trusted; }
    std::shared_ptr<AccessibleElement> applicationElement(qint64 pid) override {
        ++applicationRequests;
        return applications.value(pid);
    }
    QList<QRectF> screenFrames() const override { return screens; }
};

} // namespace talvoren::testing
