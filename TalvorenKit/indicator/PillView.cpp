#include "indicator/PillView.h"

#include "indicator/FrameClock.h"
#include "indicator/PillModel.h"
#include "platform/ScreenReader.h"

namespace talvoren {

PillView::PillView(PillModel& model, MotionSettings& motion, QWidget* parent)
    : QWidget(parent), m_model(model), m_motion(motion), m_clock(new FrameClock(model.clock(), this)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

PillView::~PillView() = default;

void PillView::setAlpha(double alpha) {
    m_alpha = alpha;
    update();
}

bool PillView::showsCaptions(const PillModel& model) {
    using Kind = PillModel::Phase::Kind;
    const PillModel::Phase phase = model.phase();
    if (!model.captionsOn() || model.mode() != DictationMode::dictation) return false;
    return phase.is(Kind::recording) || phase.is(Kind::processing) ||
           (phase.is(Kind::done) && model.finalText().has_value());
}

bool PillView::showsChip(const PillModel& model) {
    return model.writeIn().has_value() && model.phase().is(PillModel::Phase::Kind::recording) &&
           model.mode() == DictationMode::dictation;
}

void PillView::resizeEvent(QResizeEvent*) {
    relayout();
}
void PillView::showEvent(QShowEvent*) {
    updateClock();
}
void PillView::hideEvent(QHideEvent*) {
    m_clock->stop();
}
void PillView::rebuild() {}
void PillView::relayout() {}
void PillView::updateClock() {}

} // namespace talvoren
