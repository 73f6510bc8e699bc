#include "ui/AccessibleRoles.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFontMetrics>
#include <QWidget>

namespace talvoren::AccessibleRoles {

std::optional<QAccessible::Role> roleFor(const QString& toolkitClass, bool isWindow) {
    const bool frame = toolkitClass == QLatin1String("QFrame");
    if (!frame && toolkitClass != QLatin1String("QWidget")) return std::nullopt;
    if (isWindow) return QAccessible::Window;
    if (frame) return QAccessible::Pane;
    return std::nullopt;
}

QString actionOn(const QString& action, const QString& words, const QFont& font) {
    const QString gist = QFontMetrics(font).elidedText(words.simplified(), Qt::ElideRight, 240);
    return QStringLiteral("%1 \u201c%2\u201d").arg(action, gist);
}

namespace {

// A combo box that only offers choices: named by its label, with the choice showing as its text,
// which is where screen readers look for a combo box's value. The toolkit's own names it by the
// choice and keeps the choices in a popup list that reports none of them selected, so the label
// and the value never came out together.
class ChoiceAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChoiceAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
    }

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
    QString value() const { return box()->currentText(); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return value();
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        if (!box()->accessibleName().isEmpty()) return box()->accessibleName();
        for (const auto& [label, relation] : relations(QAccessible::Label))
            if (const QString said = label->text(QAccessible::Name); !said.isEmpty()) return said;
        return value();
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view() && box()->view()->isVisible();
        s.hasPopup = true;
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) box()->showPopup();
    }

    // The choice as read-only text, with the caret at its start.
    QString text(int start, int end) const override { return value().mid(start, end - start); }
    int characterCount() const override { return int(value().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }
};

// Asked once per class of the widget's chain, most derived first: the toolkit's own classes
// (buttons, fields, dialogs, scroll areas) are answered by the toolkit before the chain reaches
// QFrame or QWidget, and the app's own factories answer their classes by name.
QAccessibleInterface* plainWidgetAccessible(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("QComboBox"))
        if (auto* box = static_cast<QComboBox*>(object); !box->isEditable()) return new ChoiceAccessible(box);
    auto* widget = static_cast<QWidget*>(object);
    const std::optional<QAccessible::Role> role = roleFor(className, widget->isWindow());
    return role ? new QAccessibleWidget(widget, *role) : nullptr;
}

} // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(plainWidgetAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace talvoren::AccessibleRoles
