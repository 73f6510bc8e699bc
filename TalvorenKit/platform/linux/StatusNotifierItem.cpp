/*
 * Shows the program's icon in a desktop tray, either as a StatusNotifier item served over the
 * session bus or as the toolkit's own icon in an XEmbed tray, as TrayIcons::make is told. For the
 * first, an item object answers for the icon and tooltip, and a second object serves the QMenu in
 * dbusmenu form. The panel pulls: changes here only emit a signal, and the panel then reads the
 * new state. Clicks travel back by menu item id to the QAction, or as a request for the menu. The
 * wire types must be registered before either object is exported.
 */
#include "platform/TrayIcon.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtEndian>

#include <functional>

namespace talvoren {
namespace tray {

// The StatusNotifier and dbusmenu protocols' own structures.
struct IconPixmap {
    // The bytes carry no row padding, so argb holds width * height * 4 of them: 1936 for a 22 by
    // 22 icon.
    int width = 0;
    int height = 0;
    QByteArray argb; // big-endian ARGB32, row by row
};
using IconPixmaps = QList<IconPixmap>;

struct ToolTip {
    QString iconName;
    IconPixmaps pixmaps;
    QString title;
    QString text;
};

// One menu entry with its submenu below it, nested as deep as the panel asked for. Id 0 is the
// root menu itself, which has no QAction.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using MenuItemPropertiesList = QList<MenuItemProperties>;

// Names properties of an item that went back to their defaults, as opposed to MenuItemProperties,
// which carries new values.
struct MenuItemKeys {
    int id = 0;
    QStringList keys;
};
using MenuItemKeysList = QList<MenuItemKeys>;

QDBusArgument& operator<<(QDBusArgument& arg, const IconPixmap& p) {
    arg.beginStructure();
    arg << p.width << p.height << p.argb;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, IconPixmap& p) {
    arg.beginStructure();
    arg >> p.width >> p.height >> p.argb;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const ToolTip& t) {
    arg.beginStructure();
    arg << t.iconName << t.pixmaps << t.title << t.text;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, ToolTip& t) {
    arg.beginStructure();
    arg >> t.iconName >> t.pixmaps >> t.title >> t.text;
    arg.endStructure();
    return arg;
}
// D-Bus signatures cannot refer to themselves, so a child is wrapped in a variant and the type
// ends there: the whole is (ia{sv}av) at any depth. Writing the children directly would have no
// finite signature.
QDBusArgument& operator<<(QDBusArgument& arg, const MenuLayout& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    // The element type is stated up front because an item without children still has to send a
    // typed, empty array.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const MenuLayout& child : item.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}
// Mirrors the writer step for step: the fields must be read in the order they were written, and
// each child is unwrapped from its variant before it is cast, which brings the reader back here
// for the next level.
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuLayout& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.beginArray();
    item.children.clear();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        item.children << qdbus_cast<MenuLayout>(child.variant());
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemProperties& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemProperties& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const MenuItemKeys& item) {
    arg.beginStructure();
    arg << item.id << item.keys;
    arg.endStructure();
    return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, MenuItemKeys& item) {
    arg.beginStructure();
    arg >> item.id >> item.keys;
    arg.endStructure();
    return arg;
}

} // namespace tray
} // namespace talvoren

// These specialise a Qt template, so they stand outside the program's namespaces, and they come
// before the code below that puts the types into a QVariant or registers them.
Q_DECLARE_METATYPE(talvoren::tray::IconPixmap)
Q_DECLARE_METATYPE(talvoren::tray::ToolTip)
Q_DECLARE_METATYPE(talvoren::tray::MenuLayout)
Q_DECLARE_METATYPE(talvoren::tray::MenuItemProperties)
Q_DECLARE_METATYPE(talvoren::tray::MenuItemKeys)

namespace talvoren {
namespace tray {

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");

// The static initialiser runs once per process, so each new icon may call this freely. Element
// types come before the lists and structures that hold them: a ToolTip's signature, for one,
// contains that of IconPixmaps.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<IconPixmap>();
        qDBusRegisterMetaType<IconPixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<MenuLayout>();
        qDBusRegisterMetaType<MenuItemProperties>();
        qDBusRegisterMetaType<MenuItemPropertiesList>();
        qDBusRegisterMetaType<MenuItemKeys>();
        qDBusRegisterMetaType<MenuItemKeysList>();
        return true;
    }();
    (void)registered;
}

// Renders the icon at the sizes it offers. An icon that lists none, as a scalable one may, is
// drawn at 22 and 44 pixels instead. Sizes that render to nothing are left out, so a null icon
// gives an empty list.
IconPixmaps pixmaps(const QIcon& icon) {
    IconPixmaps out;
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) sizes = {QSize(22, 22), QSize(44, 44)};
    for (const QSize& size : sizes) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) continue;
        // The size is taken from the rendered image, which may differ from the one asked for.
        // ARGB32 rows are whole 32-bit words without padding, so sizeInBytes() is exactly what the
        // loops below write, and the buffer can start uninitialised.
        IconPixmap p{image.width(), image.height(), QByteArray(int(image.sizeInBytes()), Qt::Uninitialized)};
        auto* into = reinterpret_cast<quint32*>(p.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // The protocol wants the bytes in the order A, R, G, B. The pixel 0xFF112233 lies in
            // memory as 33 22 11 FF on a little-endian machine and leaves here as FF 11 22 33; on
            // a big-endian one it is unchanged.
            for (int x = 0; x < image.width(); ++x)
                *into++ = qToBigEndian(row[x]);
        }
        out << p;
    }
    return out;
}

// The toolkit's "&" marks the access key; dbusmenu's "_" does.
QString label(const QString& text) {
    // For example, "Save && E&xit_now" becomes "Save & E_xit__now": the doubled "&" is a literal
    // one, "&x" marks the access key, and a literal "_" is doubled so that it is not taken for a
    // mark. A lone "&" at the very end has nothing to mark and is copied as it is.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&') && i + 1 < text.size()) {
            out += text.at(i + 1) == QLatin1Char('&') ? QStringLiteral("&")
                                                      : QStringLiteral("_") + text.at(i + 1);
            ++i;
        } else if (c == QLatin1Char('_')) {
            out += QStringLiteral("__");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// The menu as dbusmenu serves it, read from the toolkit's menu at each question.
class DBusMenu final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    // The zero-length single-shot timer merges a burst of changes: ten actions added in one go
    // restart it ten times, and one LayoutUpdated goes out when control returns to the event loop.
    // The parent given is 0, so the panel reads the whole menu again.
    explicit DBusMenu(QObject* parent) : QObject(parent) {
        m_changed.setSingleShot(true);
        m_changed.setInterval(0);
        connect(&m_changed, &QTimer::timeout, this, [this] { Q_EMIT LayoutUpdated(++m_revision, 0); });
    }

    // The menu stays the caller's; the QPointer turns null if it is destroyed. The update is
    // announced for a null menu too, so that the panel drops the entries it had.
    void setMenu(QMenu* menu) {
        m_menu = menu;
        watch(menu);
        m_changed.start();
    }

    uint version() const { return 3; }
    QString textDirection() const {
        return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                     : QStringLiteral("ltr");
    }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // QtDBus sends the return value first and the reference parameter after it, which makes the
    // reply the pair of revision and layout that dbusmenu expects.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   talvoren::tray::MenuLayout& layout) {
        layout = build(parentId, recursionDepth, propertyNames);
        return m_revision;
    }

    // Ids not known, or whose action has since been destroyed, are passed over without an error,
    // so the answer may be shorter than the question. The root, id 0, is among them, having no
    // action.
    talvoren::tray::MenuItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                              const QStringList& propertyNames) {
        MenuItemPropertiesList out;
        for (const int id : ids)
            if (QAction* action = m_actions.value(id))
                out << MenuItemProperties{id, properties(action, propertyNames)};
        return out;
    }

    QDBusVariant GetProperty(int id, const QString& name) {
        QAction* action = m_actions.value(id);
        return QDBusVariant(action ? properties(action, {name}).value(name) : QVariant());
    }

    // An id resolves to a menu in two ways: 0 is the root, and another id is the submenu of its
    // action, if it has one. Events for ids that are no longer known fall through without effect.
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
        QMenu* menu = id == 0 ? m_menu.data() : nullptr;
        QAction* action = m_actions.value(id);
        if (!menu && action) menu = action->menu();
        // An entry that opens a submenu is not triggered by a click. The queued call is bound to
        // the action, so it is dropped if the action is destroyed before the event loop gets to
        // it.
        if (eventId == QLatin1String("clicked") && action && !action->menu()) {
            // After the call has its answer: what the action opens must not run inside it.
            QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
        } else if (eventId == QLatin1String("opened") && menu) {
            Q_EMIT menu->aboutToShow();
        } else if (eventId == QLatin1String("closed") && menu) {
            Q_EMIT menu->aboutToHide();
        }
    }

    // True tells the panel to fetch the layout again before it draws. The signal is emitted first
    // so that slots connected directly have already changed the menu by the time the answer
    // leaves.
    bool AboutToShow(int id) {
        QMenu* menu = id == 0 ? m_menu.data() : nullptr;
        if (QAction* action = m_actions.value(id)) menu = action->menu();
        if (!menu) return false;
        // The app fills its menu as it opens.
        Q_EMIT menu->aboutToShow();
        return true;
    }

Q_SIGNALS:
    void ItemsPropertiesUpdated(const talvoren::tray::MenuItemPropertiesList& updated,
                                const talvoren::tray::MenuItemKeysList& removed);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

protected:
    // Only listens: the event goes on to the menu as usual. A menu receives these events for its
    // own actions, not for those of its submenus, which is why build() watches each submenu it
    // walks into.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::ActionAdded || type == QEvent::ActionRemoved || type == QEvent::ActionChanged)
            m_changed.start();
        return QObject::eventFilter(watched, event);
    }

private:
    // The list keeps a menu from being connected twice, since build() comes by at each layout
    // question. An entry must go with its menu, or a later menu allocated at the same address
    // would be taken for one already watched.
    void watch(QMenu* menu) {
        if (!menu || m_watched.contains(menu)) return;
        m_watched << menu;
        menu->installEventFilter(this);
        connect(menu, &QObject::destroyed, this, [this, menu] { m_watched.removeAll(menu); });
    }

    // Ids start at 1, so the 0 that value() gives for an unknown action cannot be mistaken for
    // one, and 0 stays free for the root. They are not reused: if actions 1 and 2 exist and 1 is
    // destroyed, the next gets 3, and a late click on 1 finds nothing instead of the wrong action.
    int idOf(QAction* action) {
        if (const int known = m_ids.value(action); known > 0) return known;
        const int id = ++m_lastId;
        m_ids.insert(action, id);
        m_actions.insert(id, action);
        connect(action, &QObject::destroyed, this, [this, action, id] {
            m_ids.remove(action);
            m_actions.remove(id);
        });
        return id;
    }

    // Only what differs from the protocol's defaults is sent; an absent "enabled" or "visible"
    // means true. An empty list of names asks for everything. Asked for "label" and "enabled", an
    // ordinary enabled action therefore answers with its label alone.
    QVariantMap properties(QAction* action, const QStringList& names) const {
        QVariantMap out;
        if (action->isSeparator()) {
            out.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            out.insert(QStringLiteral("label"), label(action->text()));
            if (action->menu()) out.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            if (action->isCheckable()) {
                const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
                out.insert(QStringLiteral("toggle-type"),
                           radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
                out.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
            }
        }
        if (!action->isEnabled()) out.insert(QStringLiteral("enabled"), false);
        if (!action->isVisible()) out.insert(QStringLiteral("visible"), false);
        if (names.isEmpty()) return out;
        QVariantMap asked;
        for (const QString& name : names)
            if (out.contains(name)) asked.insert(name, out.value(name));
        return asked;
    }

    // This walk is what hands out ids, so a panel can ask about an item only after a layout has
    // reached it. Depth counts levels below the item: 0 gives the item alone, 1 its direct
    // children too, and a negative one stays -1 all the way down, for the whole tree. An unknown
    // id gives a bare item.
    MenuLayout build(int id, int depth, const QStringList& names) {
        MenuLayout item;
        item.id = id;
        QMenu* menu = nullptr;
        if (id == 0) {
            menu = m_menu;
            item.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        } else if (QAction* action = m_actions.value(id)) {
            item.properties = properties(action, names);
            menu = action->menu();
        }
        if (!menu || depth == 0) return item;
        watch(menu);
        for (QAction* child : menu->actions()) {
            const int childId = idOf(child);
            item.children << build(childId, depth < 0 ? -1 : depth - 1, names);
        }
        return item;
    }

    QPointer<QMenu> m_menu;
    QList<QMenu*> m_watched;
    // The two maps are inverses, filled and emptied together in idOf(). They hold plain pointers,
    // so the removal on destroyed is what keeps them from dangling.
    QHash<QAction*, int> m_ids;
    QHash<int, QAction*> m_actions;
    int m_lastId = 0;
    uint m_revision = 1;
    QTimer m_changed;
};

// The item itself, as a StatusNotifier panel reads it.
class Item final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ empty)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(talvoren::tray::IconPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(talvoren::tray::IconPixmaps OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(talvoren::tray::IconPixmaps AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(talvoren::tray::ToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    explicit Item(QObject* parent) : QObject(parent) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("talvoren"); }
    QString title() const { return QStringLiteral("Talvoren"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString empty() const { return {}; }
    IconPixmaps iconPixmap() const { return m_pixmaps; }
    IconPixmaps noPixmaps() const { return {}; }
    ToolTip toolTip() const { return {QString(), {}, m_toolTip, QString()}; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }

    // Set by StatusNotifierIcon, which also emits the matching signal; writing here alone leaves
    // the panel showing what it read last.
    IconPixmaps m_pixmaps;
    QString m_toolTip;
    // Kept off the bus: every signal of the item is exported.
    std::function<void(int x, int y)> requested;

public Q_SLOTS:
    // Panels that show no menu of their own ask for it here, with where they were clicked.
    void ContextMenu(int x, int y) {
        if (requested) requested(x, y);
    }
    // A primary click gets the same menu as a context click.
    void Activate(int x, int y) {
        if (requested) requested(x, y);
    }
    // Empty on purpose of the interface: as slots they are exported, so a panel that calls them
    // gets an ordinary reply and not an unknown-method error.
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString&) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
};

// A StatusNotifier item served by the program itself: unlike the toolkit's, it asks the panel
// nothing it waits for, so a panel that answers late never holds the main thread.
class StatusNotifierIcon final : public TrayIcon {
public:
    explicit StatusNotifierIcon(QObject* parent)
        : TrayIcon(parent), m_item(new Item(this)), m_menu(new DBusMenu(this)) {
        registerTypes();
        m_item->requested = [this](int x, int y) {
            // A position of exactly (0, 0) counts as none given, and is passed on as no point. Any
            // other is kept, so (0, 40) at the screen's left edge stays a point.
            Q_EMIT menuRequested(x == 0 && y == 0 ? std::nullopt : std::optional<QPoint>(QPoint(x, y)));
        };
    }
    // The item and the menu are children of this object and still alive here, since QObject
    // deletes children in its own destructor, so they leave the bus before they go.
    ~StatusNotifierIcon() override {
        if (!m_shown) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(itemPath);
        bus.unregisterObject(menuPath);
    }

    // Pixels are rendered now and kept, so the panel's later reads cost no drawing. Before show()
    // the signal reaches nobody, and the panel simply finds the current icon when it first reads
    // the item.
    void setIcon(const QIcon& icon) override {
        m_item->m_pixmaps = pixmaps(icon);
        Q_EMIT m_item->NewIcon();
    }
    void setToolTip(const QString& text) override {
        if (m_item->m_toolTip == text) return;
        m_item->m_toolTip = text;
        Q_EMIT m_item->NewToolTip();
    }
    void setMenu(QMenu* menu) override { m_menu->setMenu(menu); }

    void show() override {
        if (m_shown) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a bus m_shown stays false, so a later call can try again.
        if (!bus.isConnected()) return;
        const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                              QDBusConnection::ExportAllSignals;
        // Both objects have to be on the bus before the watcher hears of the item, because a panel
        // may read its properties and menu as soon as it is told.
        m_shown =
            bus.registerObject(itemPath, m_item, exported) && bus.registerObject(menuPath, m_menu, exported);
        if (!m_shown) return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisterStatusNotifierItem"));
        // The connection's unique name is enough, with no name of its own to claim; the watcher
        // then looks for the item at the customary path, the one in itemPath.
        call << bus.baseService();
        // Not waited for: a watcher that takes it late shows the icon late, and holds nobody.
        bus.send(call);
    }

private:
    Item* m_item;
    DBusMenu* m_menu;
    bool m_shown = false;
};

// The toolkit's icon, for an XEmbed tray.
class XembedIcon final : public TrayIcon {
public:
    // Reasons other than Trigger are ignored here; the context menu is left to the toolkit, which
    // was given it in setMenu().
    explicit XembedIcon(QObject* parent) : TrayIcon(parent), m_icon(new QSystemTrayIcon(this)) {
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Trays that only report a click get the menu at the pointer.
            if (reason == QSystemTrayIcon::Trigger) Q_EMIT menuRequested(std::nullopt);
        });
    }
    void setIcon(const QIcon& icon) override { m_icon->setIcon(icon); }
    void setToolTip(const QString& text) override { m_icon->setToolTip(text); }
    void setMenu(QMenu* menu) override { m_icon->setContextMenu(menu); }
    void show() override { m_icon->show(); }

private:
    QSystemTrayIcon* m_icon;
};

} // namespace tray

// Any kind other than statusNotifier falls back to the toolkit's icon. The icon belongs to the
// parent, and is not visible until show() is called.
TrayIcon* TrayIcons::make(TrayHost::Kind kind, QObject* parent) {
    if (kind == TrayHost::Kind::statusNotifier) return new tray::StatusNotifierIcon(parent);
    return new tray::XembedIcon(parent);
}

} // namespace talvoren

#include "StatusNotifierItem.moc"
