#pragma once

#include "indicator/AudioMeter.h"
#include "indicator/CaptionInsight.h"
#include "indicator/IndicatorTypes.h"
#include "settings/SharedTypes.h"

#include <QDateTime>
#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

// Where the indicator reads the time; tests pass their own.
using IndicatorClock = std::function<QDateTime()>;
IndicatorClock systemIndicatorClock();

// Everything the floating recording indicator shows about the current take. The panel
// controller owns one; the dictation controller feeds it levels and live text; the views read
// it. Every setter notifies only on change and also emits changed(). Main thread only.
class PillModel : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { hidden, recording, processing, done, message };
        Kind kind = Kind::hidden;
        QString text;         // processing step, done result or message
        bool isError = false; // message only

        static Phase hidden() { return {}; }
        static Phase recording() { return {Kind::recording, {}, false}; }
        static Phase processing(const QString& step) { return {Kind::processing, step, false}; }
        static Phase done(const QString& result) { return {Kind::done, result, false}; }
        static Phase message(const QString& text, bool isError) { return {Kind::message, text, isError}; }

        bool is(Kind k) const { return kind == k; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    static constexpr float quietLevel = 0.12f;
    static constexpr double quietSeconds = 2.5;
    static QString quietHint() { return QStringLiteral("Too quiet? Speak up or check your mic"); }

    explicit PillModel(QObject* parent = nullptr);
    explicit PillModel(IndicatorClock clock, QObject* parent = nullptr);

    Phase phase() const { return m_phase; }
    void setPhase(const Phase& value);
    bool locked() const { return m_locked; }
    void setLocked(bool value);
    // None hides the chip; empty writes as spoken.
    std::optional<QString> writeIn() const { return m_writeIn; }
    void setWriteIn(const std::optional<QString>& value);
    DictationMode mode() const { return m_mode; }
    void setMode(DictationMode value);
    QDateTime startedAt() const { return m_startedAt; }
    void setStartedAt(const QDateTime& value);
    IndicatorStyle style() const { return m_style; }
    void setStyle(IndicatorStyle value);
    IndicatorTheme theme() const { return m_theme; }
    void setTheme(IndicatorTheme value);
    double scale() const { return m_scale; }
    void setScale(double value);
    bool anchoredLeading() const { return m_anchoredLeading; }
    void setAnchoredLeading(bool value);
    double topInset() const { return m_topInset; }
    void setTopInset(double value);
    std::optional<QString> hint() const { return m_hint; }
    void setHint(const std::optional<QString>& value);
    QString liveText() const { return m_liveText; }
    // Runs the caption observer: word count, new-word marker and the insight.
    void setLiveText(const QString& value);
    bool captionsOn() const { return m_captionsOn; }
    void setCaptionsOn(bool value);
    bool captionsAvailable() const { return m_captionsAvailable; }
    void setCaptionsAvailable(bool value);
    QString appLabel() const { return m_appLabel; }
    void setAppLabel(const QString& value);
    std::optional<QString> finalText() const { return m_finalText; }
    void setFinalText(const std::optional<QString>& value);
    CaptionInsight insight() const { return m_insight; }
    int newWordID() const { return m_newWordID; }

    // Not published: the chip's frame in the panel content's coordinates (y down), written by the
    // root view; zero width means no chip has reported.
    QRectF chipFrame;
    // Run when the chip is clicked.
    std::function<void()> onChipTap;
    // How the caption is analysed; the shared settings' languages unless a test sets another.
    std::function<CaptionInsight(const QString&)> analyse;

    AudioMeter& meter() { return *m_meter; }
    const AudioMeter& meter() const { return *m_meter; }
    std::shared_ptr<AudioMeter> sharedMeter() const { return m_meter; }
    const IndicatorClock& clock() const { return m_clock; }

    void push(float level);
    void pushBands(const AudioMeter::Bands& bands);
    void resetForRecording();

    // "As spoken" for an empty language, else "→ " and the name before any " (".
    static QString chipLabel(const QString& language);

Q_SIGNALS:
    void phaseChanged();
    void lockedChanged();
    void writeInChanged();
    void modeChanged();
    void startedAtChanged();
    void styleChanged();
    void themeChanged();
    void scaleChanged();
    void anchoredLeadingChanged();
    void topInsetChanged();
    void hintChanged();
    void liveTextChanged();
    void captionsOnChanged();
    void captionsAvailableChanged();
    void appLabelChanged();
    void finalTextChanged();
    void insightChanged();
    void newWordIDChanged();
    // After any published field changed.
    void changed();

private:
    template <typename T> void assign(T& field, const T& value, void (PillModel::*signal)());

    IndicatorClock m_clock;
    Phase m_phase;
    bool m_locked = false;
    std::optional<QString> m_writeIn;
    DictationMode m_mode = DictationMode::dictation;
    QDateTime m_startedAt;
    IndicatorStyle m_style = IndicatorStyle::halo;
    IndicatorTheme m_theme = IndicatorTheme::talv;
    double m_scale = 1.0;
    bool m_anchoredLeading = false;
    double m_topInset = 6;
    std::optional<QString> m_hint;
    QString m_liveText;
    bool m_captionsOn = false;
    bool m_captionsAvailable = true;
    QString m_appLabel;
    std::optional<QString> m_finalText;
    CaptionInsight m_insight;
    int m_newWordID = 0;
    int m_liveWordCount = 0;
    std::shared_ptr<AudioMeter> m_meter = std::make_shared<AudioMeter>();
    std::optional<QDateTime> m_quietSince;
};

} // namespace talvoren
