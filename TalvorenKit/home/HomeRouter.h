#pragma once

#include "settings/Edition.h"
#include "settings/RawEnum.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace talvoren {

// The pages of the home window, in sidebar order.
enum class HomePage { home, meetings, history, appearance, style, dictionary, snippets, settings };
template <> struct RawEnum<HomePage> {
    static constexpr std::array table{
        std::pair{HomePage::home, "home"},         std::pair{HomePage::meetings, "meetings"},
        std::pair{HomePage::history, "history"},   std::pair{HomePage::appearance, "appearance"},
        std::pair{HomePage::style, "style"},       std::pair{HomePage::dictionary, "dictionary"},
        std::pair{HomePage::snippets, "snippets"}, std::pair{HomePage::settings, "settings"}};
};

namespace HomePages {
// Sidebar title and symbol name; both follow the edition at the moment they are read.
QString title(HomePage page);
QString symbol(HomePage page);
// The pages the sidebar lists: all of them, without Themes in the App Store edition.
QList<HomePage> visible();
} // namespace HomePages

// Navigation state of the home window, one per process (the shell's). To open one meeting, set
// `meeting` to its id first and then `page` to meetings; "ask" and "commitments" select the chat
// and the commitments list the same way.
//
// Main thread only. Each setter emits only on change.
class HomeRouter final : public QObject {
    Q_OBJECT
public:
    static inline const QString ask = QStringLiteral("ask");
    static inline const QString commitments = QStringLiteral("commitments");

    explicit HomeRouter(QObject* parent = nullptr) : QObject(parent) {}

    HomePage page() const { return m_page; }
    void setPage(HomePage page);
    std::optional<QString> meeting() const { return m_meeting; }
    void setMeeting(const std::optional<QString>& meeting);

    // The navigation contract in one call: selection first, then the page.
    void openMeeting(const QString& id);

    // The app's tray menu, for the window to offer while no tray shows it; null otherwise.
    QMenu* appMenu() const { return m_appMenu; }
    void setAppMenu(QMenu* menu);

Q_SIGNALS:
    void pageChanged();
    void meetingChanged();
    void appMenuChanged();

private:
    HomePage m_page = HomePage::home;
    std::optional<QString> m_meeting;
    QPointer<QMenu> m_appMenu;
};

} // namespace talvoren
