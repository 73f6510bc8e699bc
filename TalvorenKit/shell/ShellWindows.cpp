#include "shell/ShellWindows.h"

#include "platform/Preferences.h"
#include "platform/Questions.h"
#include "shell/WindowContent.h"
#include "ui/Fronting.h"
#include "ui/ViewStyle.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include <malloc.h>

namespace talvoren {

namespace {

struct Design {
    QString title;
    QSize size;
    QSize minimum; // empty: fixed
    bool light = false;
    QString frameName; // empty: the frame is not remembered
};

Design design(ShellWindows::Kind kind) {
    using K = ShellWindows::Kind;
    switch (kind) {
    case K::home:
        return {QStringLiteral("Talvoren"), {1120, 720}, {980, 640}, false, QStringLiteral("TalvorenHome")};
    case K::onboarding:
        return {QStringLiteral("Talvoren"), {820, 580}, {}, true, {}};
    case K::stats:
        // In the app's appearance, as the home window it is opened beside.
        return {QStringLiteral("Your Week"), {640, 560}, {}, false, {}};
    case K::feedback:
        return {QStringLiteral("Contact Support"), {480, 430}, {}, true, {}};
    case K::practice:
        return {QStringLiteral("Practice"), {480, 360}, {}, false, {}};
    case K::scratchpad:
        return {QStringLiteral("Scratchpad"),
                {760, 500},
                {680, 440},
                false,
                QStringLiteral("TalvorenScratchpad")};
    }
    return {};
}

// A shell window: hides on close, remembers its frame when it has a name, and has the
// Close Window and Quit keys of the app's main menu.
class ShellWindow : public QWidget {
public:
    ShellWindow(const Design& d, Preferences& defaults, std::function<void()> onClose)
        : m_defaults(defaults),
          m_frameKey(d.frameName.isEmpty() ? QString() : QStringLiteral("frame.") + d.frameName),
          m_onClose(std::move(onClose)) {
        setWindowTitle(d.title);
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (d.minimum.isEmpty()) {
            setFixedSize(d.size);
        } else {
            setMinimumSize(d.minimum);
            resize(d.size);
        }
        if (d.light) {
            // These windows are drawn for a light backdrop whatever the app's appearance.
            if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
                setPalette(fusion->standardPalette());
                delete fusion;
            }
        }
        auto* close = new QAction(this);
        close->setShortcut(QKeySequence::Close);
        connect(close, &QAction::triggered, this, &QWidget::close);
        auto* quit = new QAction(this);
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
        addActions({close, quit});
        if (!m_frameKey.isEmpty())
            if (const std::optional<QString> saved = m_defaults.stringValue(m_frameKey)) {
                m_restored = restoreGeometry(QByteArray::fromBase64(saved->toLatin1()));
            }
    }

    bool restored() const { return m_restored; }

    void setContent(QWidget* content) {
        if (m_content) m_content->deleteLater();
        m_content = content;
        layout()->addWidget(content);
    }
    bool hasContent() const { return m_content; }
    // The view goes when the window closes and is built again at the next opening: for views
    // that keep nothing a user would miss, so a closed window costs no more than none.
    void setReleasesContent(bool releases) { m_releasesContent = releases; }

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!m_frameKey.isEmpty())
            m_defaults.setString(m_frameKey, QString::fromLatin1(saveGeometry().toBase64()));
        QWidget::closeEvent(event);
        if (m_onClose) m_onClose();
        if (event->isAccepted() && m_releasesContent && m_content) {
            // Once the view's whole tree is gone, the freed heap goes back to the system.
            connect(m_content, &QObject::destroyed, qApp,
                    [] { QTimer::singleShot(0, qApp, [] { malloc_trim(0); }); });
            m_content->hide();
            m_content->deleteLater();
            m_content = nullptr;
            // The native window goes too, and with it the window's image in shared memory (a few
            // MB); the next opening makes a new one.
            QTimer::singleShot(0, this, [this] {
                if (isHidden()) destroy();
            });
        }
    }

private:
    Preferences& m_defaults;
    QString m_frameKey;
    std::function<void()> m_onClose;
    QPointer<QWidget> m_content;
    bool m_restored = false;
    bool m_releasesContent = false;
};

void centre(QWidget* window) {
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

} // namespace

ShellWindows::Factories ShellWindows::Factories::application() {
    Factories f;
    f.home = [](HomeRouter& home, SettingsRouter& settings) { return WindowContent::home(home, settings); };
    f.onboarding = WindowContent::onboarding;
    f.stats = WindowContent::stats;
    f.feedback = WindowContent::feedback;
    f.practice = WindowContent::practice;
    f.scratchpad = WindowContent::scratchpad;
    return f;
}

ShellWindows::ShellWindows(Factories factories, Preferences& defaults, QObject* parent)
    : QObject(parent), m_factories(std::move(factories)), m_defaults(defaults) {}

ShellWindows::~ShellWindows() {
    for (QPointer<QWidget>& window : m_windows)
        delete window.data();
}

QWidget* ShellWindows::window(Kind kind) const {
    return m_windows[int(kind)];
}

bool ShellWindows::anyVisible() const {
    for (const QPointer<QWidget>& window : m_windows)
        if (window && window->isVisible() && !window->isMinimized()) return true;
    return false;
}

QWidget* ShellWindows::ensure(Kind kind, const std::function<QWidget*()>& content, bool replace) {
    QPointer<QWidget>& slot = m_windows[int(kind)];
    if (slot && !replace && static_cast<ShellWindow*>(slot.data())->hasContent()) return slot;
    QWidget* view = content ? content() : nullptr;
    if (!view) return slot; // no view in this build: no window
    if (!slot) {
        std::function<void()> onClose;
        if (kind == Kind::home)
            onClose = [this] {
                if (onHomeClosed) onHomeClosed();
            };
        auto* window = new ShellWindow(design(kind), m_defaults, onClose);
        // The onboarding shows again as it was left and the scratchpad keeps its view; the home
        // window's page and selection live in the routers; the others are built anew anyway.
        window->setReleasesContent(kind != Kind::onboarding && kind != Kind::scratchpad);
        // The cards a user reads or answers and dismisses; not the ones worked in.
        if (kind == Kind::stats || kind == Kind::feedback || kind == Kind::practice)
            ViewStyle::closeOnEscape(window);
        window->setContent(view);
        if (!window->restored()) centre(window);
        slot = window;
    } else {
        static_cast<ShellWindow*>(slot.data())->setContent(view);
    }
    return slot;
}

void ShellWindows::bringToFront(QWidget* window, Opening opening) {
    if (!window) return;
    if (opening == Opening::unasked) {
        Questions::showUnasked(*window, window->windowTitle() + QStringLiteral(" window opened"));
        return;
    }
    // Shown unasked before, it would open without the focus again.
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (window->isMinimized()) window->showNormal();
    window->show();
    Fronting::bringToFront(window);
}

void ShellWindows::showHome(HomePage page, Opening opening) {
    m_home.setPage(page);
    QWidget* window = ensure(
        Kind::home, [this] { return m_factories.home ? m_factories.home(m_home, m_router) : nullptr; },
        false);
    if (!window) return;
    bringToFront(window, opening);
    // Building the pages and playing their entrances leaves scratch heap behind (the pictures
    // the entrances drew through); once they are over it goes back to the system.
    QTimer::singleShot(1500, qApp, [] { malloc_trim(0); });
}

void ShellWindows::showSettings(SettingsTab tab, const QString& section, Opening opening) {
    m_router.open(tab, section);
    showHome(pageFor(tab), opening);
}

void ShellWindows::showOnboarding(int step, Opening opening) {
    // An existing onboarding window is shown as it was left; the step applies to a new one.
    QWidget* window = ensure(
        Kind::onboarding,
        [this, step] {
            return m_factories.onboarding
                       ? m_factories.onboarding(step,
                                                [this] {
                                                    if (onOnboardingFinished) onOnboardingFinished();
                                                    if (QWidget* w = this->window(Kind::onboarding))
                                                        w->close();
                                                    showHome(HomePage::home);
                                                })
                       : nullptr;
        },
        false);
    bringToFront(window, opening);
}

void ShellWindows::openStats() {
    // Built anew each time, so the figures are today's.
    bringToFront(ensure(Kind::stats, m_factories.stats, true));
}

void ShellWindows::openFeedback() {
    bringToFront(ensure(
        Kind::feedback,
        [this] {
            return m_factories.feedback ? m_factories.feedback([this] {
                if (QWidget* w = window(Kind::feedback)) w->close();
            })
                                        : nullptr;
        },
        true));
}

void ShellWindows::openPractice() {
    bringToFront(ensure(Kind::practice, m_factories.practice, true));
}

void ShellWindows::openScratchpad() {
    bringToFront(ensure(Kind::scratchpad, m_factories.scratchpad, false));
}

void ShellWindows::reopen() {
    if (anyVisible()) return;
    showHome(m_home.page());
}

} // namespace talvoren
