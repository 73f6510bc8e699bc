/*
 * Gives each home page its title and symbol and holds what the window shows: the page, the
 * selected meeting and the tray menu. The setters store a new value before they signal, so a
 * listener that reads the router back gets the new state.
 */
#include "home/HomeRouter.h"

namespace talvoren {

namespace HomePages {

QString title(HomePage page) {
    switch (page) {
    case HomePage::home:
        return Edition::appStore() ? QStringLiteral("Dictate") : QStringLiteral("Home");
    case HomePage::meetings:
        return QStringLiteral("Meetings");
    case HomePage::history:
        return QStringLiteral("History");
    case HomePage::appearance:
        return QStringLiteral("Themes");
    case HomePage::style:
        return QStringLiteral("Writing style");
    case HomePage::dictionary:
        return QStringLiteral("Dictionary");
    case HomePage::snippets:
        return QStringLiteral("Snippets");
    case HomePage::settings:
        return QStringLiteral("Settings");
    }
    // Reached only by a value outside the enum. Without a default case the compiler can warn when
    // a new page is not handled.
    return {};
}

QString symbol(HomePage page) {
    switch (page) {
    case HomePage::home:
        return Edition::appStore() ? QStringLiteral("mic") : QStringLiteral("house");
    case HomePage::meetings:
        return QStringLiteral("person.2.wave.2");
    case HomePage::history:
        return QStringLiteral("clock.arrow.circlepath");
    case HomePage::appearance:
        return QStringLiteral("paintpalette");
    case HomePage::style:
        return QStringLiteral("textformat");
    case HomePage::dictionary:
        return QStringLiteral("character.book.closed");
    case HomePage::snippets:
        return QStringLiteral("text.badge.plus");
    case HomePage::settings:
        return QStringLiteral("gearshape");
    }
    return {};
}

QList<HomePage> visible() {
    QList<HomePage> pages = allCases<HomePage>();
    // Leaves the page out of the list only; title() and symbol() still answer for it.
    if (Edition::appStore()) pages.removeAll(HomePage::appearance);
    return pages;
}

} // namespace HomePages

void HomeRouter::setPage(HomePage page) {
    if (page == m_page) return;
    m_page = page;
    Q_EMIT pageChanged();
}

void HomeRouter::setMeeting(const std::optional<QString>& meeting) {
    if (meeting == m_meeting) return;
    m_meeting = meeting;
    Q_EMIT meetingChanged();
}

// The selection goes first so that a listener to pageChanged already finds the right meeting. If
// the meetings page is already open, only meetingChanged can fire.
void HomeRouter::openMeeting(const QString& id) {
    setMeeting(id);
    setPage(HomePage::meetings);
}

// The menu is not owned: the pointer turns null by itself when the menu is deleted, and no signal
// tells of that.
void HomeRouter::setAppMenu(QMenu* menu) {
    if (m_appMenu == menu) return;
    m_appMenu = menu;
    Q_EMIT appMenuChanged();
}

} // namespace talvoren
