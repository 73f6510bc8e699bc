#include "ui/AccessibleRoles.h"

#include "platform/ScreenReader.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <cmath>

namespace talvoren::AccessibleRoles {

std::optional<QAccessible::Role> roleFor(const QString& toolkitClass, bool isWindow) {
    const bool frame = toolkitClass == QLatin1String("QFrame");
    if (!frame && toolkitClass != QLatin1String("QWidget")) return std::nullopt;
    if (isWindow) return QAccessible::Window;
    if (frame) return QAccessible::Pane;
    return std::nullopt;
}

QString actionOn(const QString& action, const QString& words) {
    return QStringLiteral("%1 \u201c%2\u201d").arg(action, words.simplified());
}

QString sentences(const QStringList& parts) {
    QStringList out;
    for (const QString& part : parts) {
        const QString said = ScreenReader::spoken(part.simplified());
        if (said.isEmpty()) continue;
        static const QString closing = QStringLiteral(".!?\u2026:");
        out << (closing.contains(said.back()) ? said : said + QLatin1Char('.'));
    }
    return out.join(QLatin1Char(' '));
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
    // As screen readers should say it: a choice may separate its parts as the eye reads them.
    QString value() const { return ScreenReader::spoken(box()->currentText()); }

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
    // A name given on purpose says what the row's label leaves out ("Transcription engine" beside
    // "Cleanup engine", both labelled "Engine"), and screen readers say a label over a name.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto all = QAccessibleWidget::relations(match);
        if (box()->accessibleName().isEmpty()) return all;
        all.removeIf([](const auto& r) { return r.second == QAccessible::Label; });
        return all;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // By the popup that holds the list: hidden first as it closes, while the list inside it
        // still counts as shown.
        s.expanded = box()->view() && box()->view()->window()->isVisible();
        s.hasPopup = true;
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name == showMenuAction() || name == pressAction()) box()->showPopup();
    }
    // The list of choices is the one child, as the toolkit's list names the combo box its parent
    // (its popup is left out): a list missing among its parent's children is held for a dead one,
    // and nothing in it was said.
    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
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
    QString attributes(int, int* start, int* end) const override {
        // One run over the whole value: an empty run would end the value where it starts.
        *start = 0;
        *end = characterCount();
        return {};
    }
};

// The toolkit's own interface for a widget, told again with one part changed. It is made for the
// same widget through the toolkit's factory and kept beside this one, which the widget answers with.
class ToolkitProxy : public QAccessibleInterface {
public:
    explicit ToolkitProxy(QAccessibleInterface* toolkit)
        : m_toolkit(toolkit), m_toolkitId(QAccessible::uniqueId(toolkit)), m_object(toolkit->object()) {}
    ~ToolkitProxy() override { QAccessible::deleteAccessibleInterface(m_toolkitId); }

    bool isValid() const override { return m_toolkit->isValid(); }
    // Kept here: as the app ends, the toolkit's interface can be deleted before this one is asked.
    QObject* object() const override { return m_object; }
    QWindow* window() const override { return m_toolkit->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        return m_toolkit->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return m_toolkit->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return m_toolkit->childAt(x, y); }
    QAccessibleInterface* parent() const override { return m_toolkit->parent(); }
    QAccessibleInterface* child(int index) const override { return m_toolkit->child(index); }
    int childCount() const override { return m_toolkit->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return m_toolkit->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return m_toolkit->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { m_toolkit->setText(t, text); }
    QRect rect() const override { return m_toolkit->rect(); }
    QAccessible::Role role() const override { return m_toolkit->role(); }
    QAccessible::State state() const override { return m_toolkit->state(); }
    QColor foregroundColor() const override { return m_toolkit->foregroundColor(); }
    QColor backgroundColor() const override { return m_toolkit->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return m_toolkit->interface_cast(type); }

protected:
    QAccessibleInterface* toolkit() const { return m_toolkit; }

private:
    QAccessibleInterface* m_toolkit;
    QAccessible::Id m_toolkitId;
    QPointer<QObject> m_object;
};

// The toolkit's scroll area takes a child's number on trust, and its children shrink as a scroll
// bar hides: a screen reader asking by a count it read a moment before would crash the app. Past
// the end there is no child.
class CheckedScrollArea final : public ToolkitProxy {
public:
    using ToolkitProxy::ToolkitProxy;
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? ToolkitProxy::child(index) : nullptr;
    }
};

// A line edit with whole attribute runs. The toolkit answers each offset's run as empty (it starts
// and ends at the offset), and a screen reader that reads a line run by run ends it where the last
// run ends: a field was heard one character short ("whisper-" for "whisper-1"). A line edit has no
// attributes, so its one run is the whole text.
class WholeRunsLineEdit final : public ToolkitProxy, public QAccessibleTextInterface {
public:
    using ToolkitProxy::ToolkitProxy;

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return ToolkitProxy::interface_cast(type);
    }
    void selection(int index, int* start, int* end) const override { read()->selection(index, start, end); }
    int selectionCount() const override { return read()->selectionCount(); }
    void addSelection(int start, int end) override { read()->addSelection(start, end); }
    void removeSelection(int index) override { read()->removeSelection(index); }
    void setSelection(int index, int start, int end) override { read()->setSelection(index, start, end); }
    int cursorPosition() const override { return read()->cursorPosition(); }
    void setCursorPosition(int position) override { read()->setCursorPosition(position); }
    QString text(int start, int end) const override { return read()->text(start, end); }
    using ToolkitProxy::text;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        return read()->textBeforeOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        return read()->textAfterOffset(offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        return read()->textAtOffset(offset, type, start, end);
    }
    int characterCount() const override { return read()->characterCount(); }
    QRect characterRect(int offset) const override { return read()->characterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override { return read()->offsetAtPoint(point); }
    void scrollToSubstring(int start, int end) override { read()->scrollToSubstring(start, end); }
    QString attributes(int offset, int* start, int* end) const override {
        const QString attributes = read()->attributes(offset, start, end);
        if (*end <= *start) {
            *start = 0;
            *end = characterCount();
        }
        return attributes;
    }

private:
    QAccessibleTextInterface* read() const { return toolkit()->textInterface(); }
};

// A slider whose steps stand for another unit (half seconds, twentieths of a size): its value in
// that unit, as its row shows it ("2.5" where the toolkit would say "5").
class UnitSlider final : public ToolkitProxy, public QAccessibleValueInterface {
public:
    UnitSlider(QAccessibleInterface* toolkit, double unit) : ToolkitProxy(toolkit), m_unit(unit) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return ToolkitProxy::interface_cast(type);
    }
    QVariant currentValue() const override { return slider()->value() * m_unit; }
    void setCurrentValue(const QVariant& value) override {
        slider()->setValue(int(std::lround(value.toDouble() / m_unit)));
    }
    QVariant maximumValue() const override { return slider()->maximum() * m_unit; }
    QVariant minimumValue() const override { return slider()->minimum() * m_unit; }
    QVariant minimumStepSize() const override { return slider()->singleStep() * m_unit; }

private:
    QAbstractSlider* slider() const { return static_cast<QAbstractSlider*>(object()); }

    double m_unit;
};

QHash<QObject*, double>& units() {
    static QHash<QObject*, double> all;
    return all;
}

// While the toolkit's interface for a line edit is being made, this factory stays out of it.
thread_local QObject* madeByToolkit = nullptr;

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
    // A choice among several that a row's label names ("Appearance": Match the system, Light,
    // Dark) is labelled by it: screen readers say the label as the focus enters the choices.
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        auto own = QAccessibleWidget::relations(match);
        if (!(match & QAccessible::Label) || std::any_of(own.cbegin(), own.cend(), [](const auto& r) {
                return r.second & QAccessible::Label;
            }))
            return own;
        if (QWidget* row = widget()->parentWidget(); row && !row->isWindow())
            if (QAccessibleInterface* rowRead = QAccessible::queryAccessibleInterface(row))
                own << rowRead->relations(QAccessible::Label);
        return own;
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
    if (!object || !object->isWidgetType() || object == madeByToolkit) return nullptr;
    const bool slider = className == QLatin1String("QSlider") && units().contains(object);
    const bool scrollArea =
        className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea");
    if (className == QLatin1String("QLineEdit") || slider || scrollArea) {
        madeByToolkit = object;
        QAccessibleInterface* toolkit = QAccessible::queryAccessibleInterface(object);
        madeByToolkit = nullptr;
        if (!toolkit) return nullptr;
        if (slider) return new UnitSlider(toolkit, units().value(object));
        if (scrollArea) return new CheckedScrollArea(toolkit);
        return new WholeRunsLineEdit(toolkit);
    }
    if (choices().contains(object)) return new ChoiceButtonAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("QComboBox"))
        if (auto* box = static_cast<QComboBox*>(object); !box->isEditable()) return new ChoiceAccessible(box);
    // Pages stacked one over another are only layout: the toolkit's "layered pane", which screen
    // readers say on every entry into one, becomes a panel, which they leave unsaid without a name.
    if (className == QLatin1String("QStackedWidget"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    auto* widget = static_cast<QWidget*>(object);
    // A popup (a combo box's list) is no window a user switches to: as a frame it was said, with
    // no name, on every opening.
    const std::optional<QAccessible::Role> role =
        roleFor(className, widget->isWindow() && widget->windowType() != Qt::Popup);
    return role ? new QAccessibleWidget(widget, *role) : nullptr;
}

} // namespace

void exposeChoice(QWidget* control, std::function<bool()> chosen, std::function<void()> press) {
    install();
    choices().insert(control, Choice{std::move(chosen), std::move(press)});
    QObject::connect(control, &QObject::destroyed, [control] { choices().remove(control); });
}

void exposeValueIn(QAbstractSlider* slider, double unit) {
    install();
    units().insert(slider, unit);
    QObject::connect(slider, &QObject::destroyed, [slider] { units().remove(slider); });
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
// was never heard. A field filled just before it takes the focus (a step that restores its text)
// does the same, as the screen reader reads the field's state only once it comes to the caret's
// event, by which time the field has the focus. So the caret's moves are told only for the field
// that has the focus, and not while it takes it: the focus event that follows says where it is.
class FocusBeforeCaret final : public QObject {
public:
    using QObject::QObject;

    static void install() { s_previous = QAccessible::installUpdateHandler(&FocusBeforeCaret::update); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || s_focusing || !QAccessible::isActive() ||
            !(qobject_cast<QLineEdit*>(watched) || qobject_cast<QAbstractSpinBox*>(watched) ||
              qobject_cast<QTextEdit*>(watched) || qobject_cast<QPlainTextEdit*>(watched)))
            return false;
        describeByPlaceholder(static_cast<QWidget*>(watched));
        s_focusing = watched;
        // Sent again, now let through here: the field and the filters installed on it (a page
        // readying itself for the field's first key) handle the focus as they would have.
        QCoreApplication::sendEvent(watched, event);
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
        if (event->type() == QAccessible::TextCaretMoved ||
            event->type() == QAccessible::TextSelectionChanged) {
            QObject* source = event->object();
            const auto* field = qobject_cast<const QWidget*>(source);
            if (source == s_focusing || (field && !field->hasFocus())) return;
        }
        QAccessible::installUpdateHandler(s_previous);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(&FocusBeforeCaret::update);
    }

    static inline QObject* s_focusing = nullptr;
    static inline QAccessible::UpdateHandler s_previous = nullptr;
};

// A combo box's list opens in a popup of its own, which the combo box never hears of: screen
// readers, which keep what they read of each control, went on saying it was collapsed while its
// list was open. Its opening and closing are told as the combo box's.
class ComboListStates final : public QObject {
public:
    using QObject::QObject;

protected:
    // Asked of the toolkit only for the events here: asking whether the bus listens sets the bus up,
    // and for any event it could be asked while the session bus itself is being set up.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            if (auto* popup = qobject_cast<QWidget*>(watched); popup && popup->isWindow())
                if (auto* box = qobject_cast<QComboBox*>(popup->parentWidget()); box && QAccessible::isActive()) {
                    QAccessible::State changed;
                    changed.expanded = true;
                    QAccessibleStateChangeEvent told(box, changed);
                    QAccessible::updateAccessibility(&told);
                }
        // The list tells its current choice as it opens, and takes the focus after: a screen
        // reader says the later one, the list, as "List with 4 items". The choice is told again
        // once the list has the focus, which is the choice the user hears.
        if (event->type() == QEvent::FocusIn)
            if (auto* list = qobject_cast<QAbstractItemView*>(watched);
                list && qobject_cast<QComboBox*>(list->window()->parentWidget()) && QAccessible::isActive())
                QMetaObject::invokeMethod(
                    list,
                    [list] {
                        const QModelIndex current = list->currentIndex();
                        if (!list->hasFocus() || !current.isValid()) return;
                        QAccessibleEvent told(list, QAccessible::Focus);
                        told.setChild(current.row());
                        QAccessible::updateAccessibility(&told);
                    },
                    Qt::QueuedConnection);
        return false;
    }
};

void install() {
    static const bool installed = [] {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->installEventFilter(new FocusBeforeCaret(app));
            app->installEventFilter(new ComboListStates(app));
        }
        FocusBeforeCaret::install();
        QAccessible::installFactory(plainWidgetAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace talvoren::AccessibleRoles
