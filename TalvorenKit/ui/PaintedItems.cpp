#include "ui/PaintedItems.h"

#include "platform/ScreenReader.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace talvoren::PaintedItems {

namespace {

struct Exposed {
    QAccessible::Role role;
    std::function<QList<Item>()> items;
};

QHash<const QObject*, Exposed>& exposed() {
    static QHash<const QObject*, Exposed> all;
    return all;
}

QList<Item> itemsOf(const QWidget* widget) {
    const auto found = exposed().constFind(widget);
    return found != exposed().cend() && found->items ? found->items() : QList<Item>{};
}

// Where the part of `key` is painted among `items`, -1 where none is.
int indexOfKey(const QList<Item>& items, const QString& key) {
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).key == key) return i;
    return -1;
}

// One painted part: the part of its key, or without one whatever is painted at its place. A keyed
// part once found gone stays gone, answering as a dead object, never as the part painted in its
// place: a screen reader that found it gone holds it for dead, so its key painted again is a new
// part.
class PartAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PartAccessible(QWidget* widget, int index, QString key)
        : m_widget(widget), m_index(index), m_key(std::move(key)) {}

    bool isValid() const override { return indexIn(m_widget ? itemsOf(m_widget) : QList<Item>{}) >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_widget ? m_widget->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_widget); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const Item part = item();
        return t == QAccessible::Name          ? ScreenReader::spoken(part.name)
               : t == QAccessible::Description ? ScreenReader::spoken(part.description)
                                               : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!m_widget) return {};
        const QRect r = item().rect;
        return QRect(m_widget->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return item().role; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const Item part = item();
        s.invisible = !m_widget || !m_widget->isVisible();
        s.selectable = part.selectable;
        s.selected = part.selected;
        // Only a part Tab stops at has the focus: the current row of a list whose keyboard stays
        // in a field beside it would otherwise be found as the focus by a screen reader catching
        // up on a key, which then says nothing when told that very row is current.
        s.focused = part.current && part.focusable && m_widget && m_widget->window()->isActiveWindow();
        s.focusable = part.focusable;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface && item().press
                   ? static_cast<QAccessibleActionInterface*>(this)
                   : nullptr;
    }
    QStringList actionNames() const override {
        return item().press ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name != pressAction()) return;
        // Found again when run: a press may change the parts.
        if (const std::function<void()> press = item().press) press();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const QWidget* widget() const { return m_widget; }
    // Where the part is among `items`, its widget's parts now; -1 once it is gone.
    int indexIn(const QList<Item>& items) const {
        if (m_gone || !m_widget) return -1;
        if (m_key.isEmpty()) return m_index < items.size() ? m_index : -1;
        const int at = indexOfKey(items, m_key);
        m_gone = at < 0;
        return at;
    }

private:
    Item item() const {
        if (!m_widget) return {};
        const QList<Item> items = itemsOf(m_widget);
        const int at = indexIn(items);
        return at < 0 ? Item{} : items.at(at);
    }

    QPointer<QWidget> m_widget;
    int m_index;
    QString m_key;
    mutable bool m_gone = false;
};

// The widget, whose children are its painted parts.
class PaintedAccessible final : public QAccessibleWidget {
public:
    PaintedAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    ~PaintedAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_placed) + m_keyed.values() + std::as_const(m_retired))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(current().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<Item> items = current();
        if (index < 0 || index >= items.size()) return nullptr;
        const QString& key = items.at(index).key;
        if (key.isEmpty()) {
            // Made once per place and kept, so a screen reader finds the same part there again.
            while (m_placed.size() <= index)
                m_placed << QAccessible::registerAccessibleInterface(
                    new PartAccessible(widget(), int(m_placed.size()), QString()));
            return QAccessible::accessibleInterface(m_placed.at(index));
        }
        auto found = m_keyed.constFind(key);
        if (found == m_keyed.cend())
            found = m_keyed.insert(
                key, QAccessible::registerAccessibleInterface(new PartAccessible(widget(), -1, key)));
        return QAccessible::accessibleInterface(*found);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* part = dynamic_cast<const PartAccessible*>(child);
        return part && part->widget() == widget() ? part->indexIn(current()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
        const QList<Item> items = current();
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).rect.contains(at)) return child(i);
        return nullptr;
    }

private:
    // The parts painted now. A keyed part no longer among them is gone for good: its key, painted
    // again, is a new part. Gone parts stay registered, answering as gone, while the widget lives:
    // one deleted here could be freed under a call of the bridge still reading it.
    QList<Item> current() const {
        const QList<Item> items = itemsOf(widget());
        for (auto it = m_keyed.begin(); it != m_keyed.end();) {
            const auto* part = static_cast<const PartAccessible*>(QAccessible::accessibleInterface(*it));
            if (part && part->indexIn(items) >= 0) {
                ++it;
                continue;
            }
            m_retired << *it;
            it = m_keyed.erase(it);
        }
        return items;
    }

    mutable QList<QAccessible::Id> m_placed;
    mutable QHash<QString, QAccessible::Id> m_keyed;
    mutable QList<QAccessible::Id> m_retired;
};

QAccessibleInterface* paintedAccessible(const QString&, QObject* object) {
    const auto found = exposed().constFind(object);
    if (found == exposed().cend()) return nullptr;
    return new PaintedAccessible(static_cast<QWidget*>(object), found->role);
}

} // namespace

void expose(QWidget* widget, QAccessible::Role role, std::function<QList<Item>()> items) {
    static const bool registered = [] {
        QAccessible::installFactory(paintedAccessible);
        return true;
    }();
    Q_UNUSED(registered);
    exposed().insert(widget, Exposed{role, std::move(items)});
    QObject::connect(widget, &QObject::destroyed, [widget] { exposed().remove(widget); });
}

void announce(QWidget* widget, int index) {
    QAccessibleEvent focus(widget, QAccessible::Focus);
    focus.setChild(index);
    QAccessible::updateAccessibility(&focus);
}

} // namespace talvoren::PaintedItems
