#include "ui/AccessibleRoles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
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

struct Choice {
    std::function<bool()> chosen;
    std::function<void()> press;
};

QHash<QObject*, Choice>& choices() {
    static QHash<QObject*, Choice> all;
    return all;
}

class ChoiceButtonAccessible final : public QAccessibleWidget {
public:
    explicit ChoiceButtonAccessible(QWidget* control)
        : QAccessibleWidget(control, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override {
        // A tooltip that only repeats the name would be heard twice.
        if (t == QAccessible::Description) {
            const QString said = QAccessibleWidget::text(t);
            return said == text(QAccessible::Name) ? QString() : said;
        }
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && !button->text().isEmpty())
                return button->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        const auto found = choices().constFind(widget());
        s.checked = found != choices().cend() && found->chosen && found->chosen();
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), toggleAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction() && name != toggleAction()) return;
        const auto found = choices().constFind(widget());
        if (found != choices().cend() && found->press)
            found->press();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget()))
            button->click();
    }
};

// Asked once per class of the widget's chain, most derived first: the toolkit's own classes
// (buttons, fields, dialogs, scroll areas) are answered by the toolkit before the chain reaches
// QFrame or QWidget, and the app's own factories answer their classes by name.
QAccessibleInterface* plainWidgetAccessible(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (choices().contains(object)) return new ChoiceButtonAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("QComboBox"))
        if (auto* box = static_cast<QComboBox*>(object); !box->isEditable()) return new ChoiceAccessible(box);
    auto* widget = static_cast<QWidget*>(object);
    const std::optional<QAccessible::Role> role = roleFor(className, widget->isWindow());
    return role ? new QAccessibleWidget(widget, *role) : nullptr;
}

} // namespace

void exposeChoice(QWidget* control, std::function<bool()> chosen, std::function<void()> press) {
    install();
    choices().insert(control, Choice{std::move(chosen), std::move(press)});
    QObject::connect(control, &QObject::destroyed, [control] { choices().remove(control); });
}

void choiceChanged(QWidget* control) {
    if (!choices().contains(control)) return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

// A text field that gains the focus moves its caret (and selects its text) before the toolkit tells
// the bus that the focus moved; a screen reader then follows the caret to the field without a
// word, and takes the focus event that comes next for a field it is already on: an empty field
// was never heard. The caret's moves while the field takes the focus are not told: the focus
// event that follows says where it is.
class FocusBeforeCaret final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || s_focusing || !QAccessible::isActive() ||
            !(qobject_cast<QLineEdit*>(watched) || qobject_cast<QAbstractSpinBox*>(watched) ||
              qobject_cast<QTextEdit*>(watched) || qobject_cast<QPlainTextEdit*>(watched)))
            return false;
        describeByPlaceholder(static_cast<QWidget*>(watched));
        s_focusing = watched;
        s_previous = QAccessible::installUpdateHandler(&FocusBeforeCaret::update);
        // Sent again, now let through here: the field and the filters installed on it (a page
        // readying itself for the field's first key) handle the focus as they would have.
        QCoreApplication::sendEvent(watched, event);
        QAccessible::installUpdateHandler(s_previous);
        s_focusing = nullptr;
        return true;
    }

private:
    // A text box says what its placeholder asks while it is empty, as a single-line field does.
    static void describeByPlaceholder(QWidget* box) {
        QString placeholder;
        bool empty = false;
        if (auto* plain = qobject_cast<QPlainTextEdit*>(box)) {
            placeholder = plain->placeholderText();
            empty = plain->document()->isEmpty();
        } else if (auto* rich = qobject_cast<QTextEdit*>(box)) {
            placeholder = rich->placeholderText();
            empty = rich->document()->isEmpty();
        }
        if (placeholder.isEmpty()) return;
        const QString own = box->accessibleDescription();
        if (own.isEmpty() || own == placeholder)
            box->setAccessibleDescription(empty ? placeholder : QString());
    }

    static void update(QAccessibleEvent* event) {
        if (event->object() == s_focusing && (event->type() == QAccessible::TextCaretMoved ||
                                              event->type() == QAccessible::TextSelectionChanged))
            return;
        QAccessible::installUpdateHandler(s_previous);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(&FocusBeforeCaret::update);
    }

    static inline QObject* s_focusing = nullptr;
    static inline QAccessible::UpdateHandler s_previous = nullptr;
};

void install() {
    static const bool installed = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(new FocusBeforeCaret(app));
        QAccessible::installFactory(plainWidgetAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace talvoren::AccessibleRoles
