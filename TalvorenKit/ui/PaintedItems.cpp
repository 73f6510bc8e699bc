#include "ui/PaintedItems.h"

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

// One painted part; valid while its widget lives and still paints that many parts.
class PartAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PartAccessible(QWidget* widget, int index) : m_widget(widget), m_index(index) {}

    bool isValid() const override { return m_widget && m_index < itemsOf(m_widget).size(); }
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
        return t == QAccessible::Name          ? part.name
               : t == QAccessible::Description ? part.description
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

private:
    Item item() const { return m_widget ? itemsOf(m_widget).value(m_index) : Item{}; }

    QPointer<QWidget> m_widget;
    int m_index;
};

// The widget, whose children are its painted parts.
class PaintedAccessible final : public QAccessibleWidget {
public:
    PaintedAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    ~PaintedAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_parts) + std::as_const(m_retired))
            QAccessible::deleteAccessibleInterface(id);
    }

    // Parts painted anew (a list's rows replaced by other rows) are new parts: a screen reader
    // told that one of them is current hears it, where the part it already stands on says nothing.
    // The parts they replace are kept until the next renewal: the toolkit gives a freed number
    // to the next part made, which would then be the very object the screen reader stands on.
    void renew() {
        for (const QAccessible::Id id : std::as_const(m_retired))
            QAccessible::deleteAccessibleInterface(id);
        m_retired = std::exchange(m_parts, {});
    }

    int childCount() const override { return int(itemsOf(widget()).size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Made once per place and kept, so a screen reader finds the same part there again.
        while (m_parts.size() <= index)
            m_parts << QAccessible::registerAccessibleInterface(
                new PartAccessible(widget(), int(m_parts.size())));
        return QAccessible::accessibleInterface(m_parts.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < m_parts.size(); ++i)
            if (QAccessible::accessibleInterface(m_parts.at(i)) == child) return i < childCount() ? i : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
        const QList<Item> items = itemsOf(widget());
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).rect.contains(at)) return child(i);
        return nullptr;
    }

private:
    mutable QList<QAccessible::Id> m_parts;
    QList<QAccessible::Id> m_retired;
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

void renew(QWidget* widget) {
    if (!exposed().contains(widget)) return;
    if (auto* painted = dynamic_cast<PaintedAccessible*>(QAccessible::queryAccessibleInterface(widget)))
        painted->renew();
}

void announce(QWidget* widget, int index) {
    QAccessibleEvent focus(widget, QAccessible::Focus);
    focus.setChild(index);
    QAccessible::updateAccessibility(&focus);
}

} // namespace talvoren::PaintedItems
