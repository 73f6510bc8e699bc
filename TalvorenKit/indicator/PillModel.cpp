/*
 * Keeps the state of the current take and turns writes into signals. Plain setters go through
 * assign(), while setLiveText() also derives a word count, a new-word marker and an insight from
 * the caption. push() weighs the incoming level against that caption and the clock to raise or
 * drop the quiet hint. Levels and bands go to the meter without a signal, so its readers have to
 * poll it.
 */
#include "indicator/PillModel.h"

namespace talvoren {

IndicatorClock systemIndicatorClock() {
    return [] { return QDateTime::currentDateTimeUtc(); };
}

PillModel::PillModel(QObject* parent) : PillModel(systemIndicatorClock(), parent) {}

// The clock must be callable, as it is run here at once; m_clock is declared before m_startedAt
// and so is ready by then.
PillModel::PillModel(IndicatorClock clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_startedAt(m_clock()) {
    analyse = [](const QString& text) { return CaptionInsight::of(text); };
}

// Stores before emitting, so a slot reading the field sees the new value; the field's own signal
// comes before changed().
template <typename T> void PillModel::assign(T& field, const T& value, void (PillModel::*signal)()) {
    if (field == value) return;
    field = value;
    Q_EMIT(this->*signal)();
    Q_EMIT changed();
}

void PillModel::setPhase(const Phase& value) {
    assign(m_phase, value, &PillModel::phaseChanged);
}
void PillModel::setLocked(bool value) {
    assign(m_locked, value, &PillModel::lockedChanged);
}
void PillModel::setWriteIn(const std::optional<QString>& value) {
    assign(m_writeIn, value, &PillModel::writeInChanged);
}
void PillModel::setMode(DictationMode value) {
    assign(m_mode, value, &PillModel::modeChanged);
}
void PillModel::setStartedAt(const QDateTime& value) {
    assign(m_startedAt, value, &PillModel::startedAtChanged);
}
void PillModel::setStyle(IndicatorStyle value) {
    assign(m_style, value, &PillModel::styleChanged);
}
void PillModel::setTheme(IndicatorTheme value) {
    assign(m_theme, value, &PillModel::themeChanged);
}
void PillModel::setScale(double value) {
    assign(m_scale, value, &PillModel::scaleChanged);
}
void PillModel::setAnchoredLeading(bool value) {
    assign(m_anchoredLeading, value, &PillModel::anchoredLeadingChanged);
}
void PillModel::setTopInset(double value) {
    assign(m_topInset, value, &PillModel::topInsetChanged);
}
void PillModel::setHint(const std::optional<QString>& value) {
    assign(m_hint, value, &PillModel::hintChanged);
}
void PillModel::setCaptionsOn(bool value) {
    assign(m_captionsOn, value, &PillModel::captionsOnChanged);
}
void PillModel::setCaptionsAvailable(bool value) {
    assign(m_captionsAvailable, value, &PillModel::captionsAvailableChanged);
}
void PillModel::setAppLabel(const QString& value) {
    assign(m_appLabel, value, &PillModel::appLabelChanged);
}
void PillModel::setFinalText(const std::optional<QString>& value) {
    assign(m_finalText, value, &PillModel::finalTextChanged);
}

void PillModel::setLiveText(const QString& value) {
    const bool textChanged = m_liveText != value;
    m_liveText = value;
    if (textChanged) Q_EMIT liveTextChanged();

    const int count = static_cast<int>(value.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    // Going from 2 words to 5 moves the marker by one, not three. A shrinking caption leaves the
    // marker alone but lowers the count, so regrowing counts as new.
    const bool grew = m_liveWordCount < count;
    m_liveWordCount = count;
    if (grew) {
        ++m_newWordID;
        Q_EMIT newWordIDChanged();
    }
    // Analysed even when the text is the same, since a replaced analyser may answer differently.
    const CaptionInsight next = analyse ? analyse(value) : CaptionInsight::of(value);
    const bool insightChanged_ = next != m_insight;
    if (insightChanged_) {
        m_insight = next;
        Q_EMIT insightChanged();
    }
    // One changed() covers up to three signals above, sparing listeners repeated rebuilds.
    if (textChanged || grew || insightChanged_) Q_EMIT changed();
}

void PillModel::push(float level) {
    m_meter->targetLevel = level;
    if (!m_phase.is(Phase::Kind::recording)) return;
    const QDateTime now = m_clock();
    if (level < quietLevel && m_liveText.isEmpty()) {
        // Marks only the start of a quiet stretch; later quiet levels must not move it, or the
        // wait would never end.
        if (!m_quietSince) m_quietSince = now;
        if (m_hint) return;
        const double quiet = m_quietSince->msecsTo(now) / 1000.0;
        const double take = m_startedAt.msecsTo(now) / 1000.0;
        // With quiet starting 1 s into the take, 3.5 s gives exactly 2.5 and no hint; 3.6 s gives
        // 2.6 and shows it.
        if (quiet > quietSeconds && take > quietSeconds) setHint(quietHint());
    } else {
        m_quietSince.reset();
        if (m_hint) setHint(std::nullopt);
    }
}

void PillModel::pushBands(const AudioMeter::Bands& bands) {
    m_meter->targetBands = bands;
}

// Leaves phase, start time and the new-word marker as they are.
void PillModel::resetForRecording() {
    m_meter->reset();
    setHint(std::nullopt);
    m_quietSince.reset();
    m_liveWordCount = 0;
    setLiveText(QString());
    setFinalText(std::nullopt);
}

QString PillModel::chipLabel(const QString& language) {
    if (language.isEmpty()) return QStringLiteral("As spoken");
    // "German (Austria)" is cut at 6 and gives "→ German".
    const qsizetype cut = language.indexOf(QStringLiteral(" ("));
    return QStringLiteral("→ ") + (cut < 0 ? language : language.left(cut));
}

} // namespace talvoren
