#pragma once

#include "onboarding/OnboardingModel.h"
#include "ui/Motion.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QVBoxLayout;

namespace talvoren {

namespace OnboardingKit {
class Button;
}

// The first-run window's content: a sidebar with the six steps, the current step, and a footer
// with its buttons. Always drawn light, 820 × 580.
class OnboardingView final : public QWidget {
    Q_OBJECT

public:
    OnboardingView(int initialStep, std::function<void()> onFinish, QWidget* parent = nullptr);
    OnboardingView(OnboardingServices services, int initialStep, std::function<void()> onFinish,
                   QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingModel& model() { return *m_model; }
    QWidget* stepWidget() const { return m_stepWidget; }
    // The footer's buttons, left to right ("Back" first when shown).
    QList<OnboardingKit::Button*> footerButtons() const;
    OnboardingKit::Button* footerButton(const QString& text) const;
    // The step coming in (slides from the trailing edge and fades in) and the one fading out.
    const Transition& stepEntrance() const { return m_entrance; }
    QWidget* leavingStep() const { return m_leaving; }

    static QSize designSize() { return {820, 580}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStep();
    void rebuildFooter();
    // The step's main button takes Return; while it cannot, the view holds the focus for it.
    void focusMainButton();

    std::unique_ptr<OnboardingModel> m_model;
    QWidget* m_sidebar = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_stepArea = nullptr;
    QVBoxLayout* m_stepLayout = nullptr;
    QPointer<QWidget> m_stepWidget;
    QPointer<QWidget> m_stepScroll;
    QWidget* m_footer = nullptr;
    QHBoxLayout* m_footerLayout = nullptr;
    QPointer<OnboardingKit::Button> m_defaultButton;
    Transition m_entrance{Transition::Curve::spring, 0.42, 0.86, this};
    QPointer<QWidget> m_leaving;
};

} // namespace talvoren
