#pragma once

#include <QWidget>

class QLabel;

namespace talvoren {

class LiteDictation;
class LiteMicButton;

// The floating panel's content: the microphone button and what the take is doing.
class LitePanelView : public QWidget {
    Q_OBJECT
public:
    explicit LitePanelView(LiteDictation& dictation, QWidget* parent = nullptr);

    LiteMicButton* micButton() const { return m_mic; }
    QLabel* headline() const { return m_headline; }
    QLabel* detail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    LiteDictation& m_dictation;
    LiteMicButton* m_mic = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_detail = nullptr;
};

// The small window the hot key opens near the bottom of the screen: above every window, on every
// workspace, never taking the focus from the app the user is in.
class LitePanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Talvoren Dictation");

    explicit LitePanel(LiteDictation& dictation, QWidget* parent = nullptr);
    LitePanelView* view() const { return m_view; }

    // Centred 80 above the bottom of the screen's free area.
    void place();
    // Shows it without activating it.
    void present();

private:
    LitePanelView* m_view;
};

} // namespace talvoren
