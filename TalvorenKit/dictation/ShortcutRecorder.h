#pragma once

#include "dictation/KeyCombo.h"

#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QToolButton;

namespace talvoren {

// The settings control that records a key combination: click, press the keys, done. It refuses
// combinations that would break typing or that another assignment holds, and clears on Delete.
// While it listens, the global key monitor lets every key through so the current talk key or a
// shortcut can be recorded instead of firing.
//
// Main thread. The host owns the value; the recorder reports every change through `comboChanged`.
class ShortcutRecorder final : public QWidget {
    Q_OBJECT

public:
    // Names a conflict with another assignment, or gives none.
    using Taken = std::function<std::optional<QString>(const KeyCombo&)>;

    ShortcutRecorder(const std::optional<KeyCombo>& combo, bool allowBare, Taken taken,
                     QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    const std::optional<KeyCombo>& combo() const { return m_combo; }
    void setCombo(const std::optional<KeyCombo>& combo);
    bool isRecording() const { return m_recording; }
    const std::optional<QString>& error() const { return m_error; }

    void start();
    void stop();
    // What the shortcut does, in the names a screen reader gives the recorder's buttons.
    void setSubject(const QString& subject);

    // One key press while listening; true when it was taken (every press is, while listening).
    bool handleKey(qint64 keyCode, quint64 modifiers, const std::optional<QString>& characters);
    // The program's key code of a Qt key event, from the X keysym when there is one.
    static std::optional<qint64> keyCode(const QKeyEvent& event);

    // Sounds the system beep; replaced by tests.
    std::function<void()> beep;

Q_SIGNALS:
    void comboChanged(const std::optional<KeyCombo>& combo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void assign(const std::optional<KeyCombo>& combo);
    void refresh();

    std::optional<KeyCombo> m_combo;
    bool m_allowBare;
    Taken m_taken;
    bool m_recording = false;
    QString m_subject;
    bool m_monitoring = false;
    std::optional<QString> m_error;
    QLabel* m_errorLabel;
    QPushButton* m_button;
    QToolButton* m_clear;
};

} // namespace talvoren
