#pragma once

#include "home/HomeServices.h"
#include "ui/Motion.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QStackedLayout;
class QVBoxLayout;

namespace talvoren {

class TalvButton;
class SidebarRow;

// The root widget of the home window: the sidebar of pages with the meeting button, and the
// page the router names over the glows and the waves. The shell hosts it in a window of 1120 by
// 720 that cannot shrink below 980 by 640.
class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(HomeContext context, QWidget* parent = nullptr);
    ~HomeView() override;

    HomeContext& context() { return m_context; }
    QWidget* currentPage() const { return m_page; }
    QList<SidebarRow*> rows() const { return m_rows; }
    TalvButton* meetingButton() const { return m_meetingButton; }
    // Shown while no tray carries the app's menu.
    TalvButton* menuButton() const { return m_menuButton; }

    // "Stop · 0:09": whole minutes (not capped) and seconds.
    static QString recordingLabel(qint64 seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Puts the focus on the current page's sidebar row when it is nowhere, on another row or (with
    // `leavingPage`) in the page being replaced.
    void focusChosenRow(bool leavingPage);
    void paintBackground(QPainter& painter);
    void showPage();
    void updateMeetingButton();
    void pressMeetingButton();
    QWidget* buildPage(HomePage page);
    QWidget* settingsFrame(const QString& title, const QString& subtitle, QWidget* content);

    HomeContext m_context;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    QPointer<QWidget> m_page;
    QList<SidebarRow*> m_rows;
    TalvButton* m_meetingButton = nullptr;
    TalvButton* m_menuButton = nullptr;
    QTimer m_tick;
};

// One page in the sidebar; selects at mouse-down.
class SidebarRow : public QWidget {
    Q_OBJECT
public:
    SidebarRow(HomePage page, QWidget* parent = nullptr);
    HomePage page() const { return m_page; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The selection's highlight, fading in and out.
    const Transition& highlight() const { return m_highlight; }

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    HomePage m_page;
    bool m_selected = false;
    bool m_over = false;
    Transition m_highlight{Transition::Curve::easeOut, 0.15};
};

} // namespace talvoren
