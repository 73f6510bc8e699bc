#pragma once

#include "meetings/MeetingCalendar.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

namespace talvoren {

// The pre-meeting card: the event, when and with whom, what was said last time and what is still
// open, and "Take notes". Floating before a meeting; compact on the home page.
class BriefCard final : public QWidget {
    Q_OBJECT
public:
    BriefCard(const CalendarMeeting& event, const MeetingBrief& brief, std::function<void()> start,
              std::function<void()> dismiss, bool compact,
              const QDateTime& now = QDateTime::currentDateTimeUtc(), QWidget* parent = nullptr);

    // "in 3 min", "starting now", "started 5 min ago".
    static QString when(const QDateTime& start, const QDateTime& now);
    // "with A, B, C +1"; empty without attendees.
    static QString with(const QStringList& attendees);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    bool dark() const;
};

} // namespace talvoren
