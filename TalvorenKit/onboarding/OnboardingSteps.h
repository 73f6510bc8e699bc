#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace talvoren {

class OnboardingModel;

// The six steps of the first-run window, each built from the window's shared state.
namespace OnboardingSteps {

QWidget* welcome(OnboardingModel& model);
QWidget* permissions(OnboardingModel& model);
QWidget* talkKey(OnboardingModel& model);
QWidget* languages(OnboardingModel& model);
QWidget* tryIt(OnboardingModel& model);
QWidget* finish(OnboardingModel& model);

// The heading every step starts with: a 32 pt serif title over a wrapping secondary subtitle.
QWidget* title(const QString& title, const QString& subtitle);

// A part of a step drawn anew from the state each time the model changes. The old content is
// deleted later, so a click that caused the change finishes on a live widget.
class Rebuilt final : public QWidget {
public:
    Rebuilt(OnboardingModel& model, std::function<void(QVBoxLayout*)> build, QWidget* parent = nullptr);
    void rebuild();

private:
    std::function<void(QVBoxLayout*)> m_build;
    QWidget* m_inner = nullptr;
};

} // namespace OnboardingSteps
} // namespace talvoren
