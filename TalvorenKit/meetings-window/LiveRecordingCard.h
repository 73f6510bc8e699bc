#pragma once

#include "meetings-window/MeetingsWindowKit.h"

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace talvoren {

class LiveTranscript;

// One level meter of the live card: symbol, title, bar and state word.
class LevelMeter : public QWidget {
public:
    LevelMeter(const QString& title, const QString& symbol, QWidget* parent);
    void setTitle(const QString& title);
    // Room for a short title, a bar that still reads as one, and the state word.
    QSize minimumSizeHint() const override;
    void setLevel(float level, bool off);
    QString stateWord() const;
    float level() const { return m_level; }
    bool isOff() const { return m_off; }

    // The fill of a bar `available` points wide at `level`: full from 0.125, never under 4.
    static double fillWidth(float level, double available);
    // A level above this counts as heard.
    static constexpr float heard = 0.004f;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_title;
    QString m_symbol;
    float m_level = 0;
    bool m_off = false;
    double m_shown = 0; // the fill fraction drawn, animated towards the level's
    QVariantAnimation m_animation;
};

// The recording in progress, shown by the meeting detail of the meeting being recorded: elapsed
// time, level meters, the controller's warning, the live transcript, the template and the stop
// button. Reads everything from the controller; holds no data of its own.
class LiveRecordingCard : public QWidget {
    Q_OBJECT
public:
    // `meetingId`: the meeting the card is shown for; the stop button acts only while it is the
    // controller's current meeting.
    LiveRecordingCard(MeetingsWindowContext& context, const QString& meetingId, QWidget* parent = nullptr);

    QPushButton* stopButton() const { return m_stop; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    LevelMeter* micMeter() const { return m_mic; }
    LevelMeter* callMeter() const { return m_call; }
    QWidget* warningRow() const { return m_warning; }
    QPushButton* openSettingsButton() const { return m_openSettings; }
    QComboBox* templatePicker() const { return m_template; }
    QLabel* templateDescription() const { return m_description; }
    LiveTranscript* transcript() const { return m_transcript; }

    // "%d:%02d" of whole minutes (not wrapped at an hour) and seconds.
    static QString elapsedText(qint64 seconds);
    static QString description(MeetingTemplate kind);
    // Redraws from the controller; the controller's signals call it.
    void refresh();

private:
    bool showsCurrent() const;

    MeetingsWindowContext& m_context;
    QString m_meetingId;
    QLabel* m_elapsed;
    QPushButton* m_stop;
    LevelMeter* m_mic;
    LevelMeter* m_call;
    QWidget* m_warning;
    QLabel* m_warningText;
    QPushButton* m_openSettings;
    LiveTranscript* m_transcript = nullptr;
    QComboBox* m_template;
    QLabel* m_description;
    QTimer m_clock;
};

} // namespace talvoren
