#include "ui/SettingsKit.h"

#include "settings/AppSettings.h"
#include "ui/AccessibleRoles.h"
#include "ui/FocusKeeper.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace talvoren::SettingsKit {

namespace {

// The card behind a section's rows: a rounded, slightly raised surface in either appearance.
class Card final : public QFrame {
public:
    explicit Card(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor window = palette().color(QPalette::Window);
        const bool dark = window.lightness() < 128;
        const QColor fill = dark ? window.lighter(135) : QColor(255, 255, 255);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, fill);
        painter.setPen(
            QPen(ViewStyle::withAlpha(palette().color(QPalette::WindowText), dark ? 0.14 : 0.10), 1));
        painter.drawPath(path);
    }
};

QColor secondaryOf(const QWidget* widget) {
    return ViewStyle::secondary(widget);
}

} // namespace

void setTextColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    // A hue of its own is darkened or lightened until it reads on the window.
    const QColor ink = ViewStyle::readable(label, color);
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Text, ink);
    label->setPalette(p);
}

Section::Section(const QString& heading, QWidget* parent) : QWidget(parent), m_heading(heading) {
    setObjectName(QStringLiteral("section:") + heading);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_headerLine = new QWidget(this);
    auto* header = new QHBoxLayout(m_headerLine);
    header->setContentsMargins(10, 0, 10, 0);
    m_headingLabel = new QLabel(heading, m_headerLine);
    m_headingLabel->setFont(ViewStyle::headline());
    header->addWidget(m_headingLabel);
    header->addStretch(1);
    layout->addWidget(m_headerLine);

    m_card = new Card(this);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(12, 4, 12, 4);
    m_rows->setSpacing(0);
    layout->addWidget(m_card);
}

void Section::setHeaderAccessory(QWidget* accessory) {
    accessory->setParent(m_headerLine);
    static_cast<QHBoxLayout*>(m_headerLine->layout())->addWidget(accessory);
}

QWidget* Section::addRow(QWidget* row) {
    auto* separator = ViewStyle::divider(m_card);
    m_rows->addWidget(separator);
    m_separators.append(separator);
    row->setParent(m_card);
    row->setMinimumHeight(std::max(row->minimumHeight(), 30));
    m_rows->addWidget(row);
    m_rowWidgets.append(row);
    // Rows come and go as settings change; the separators follow so none doubles up.
    row->installEventFilter(this);
    restripe();
    return row;
}

void Section::setFooter(const QString& text) {
    if (!m_footer) {
        m_footer = note(text);
        m_footer->setContentsMargins(10, 0, 10, 0);
        layout()->addWidget(m_footer);
    }
    m_footer->setText(text);
}

bool Section::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) restripe();
    return QWidget::eventFilter(watched, event);
}

void Section::restripe() {
    bool first = true;
    for (int i = 0; i < m_rowWidgets.size(); ++i) {
        const bool shown = !m_rowWidgets[i]->isHidden();
        m_separators[i]->setVisible(shown && !first);
        if (shown) first = false;
    }
    m_card->setVisible(!first);
}

Form::Form(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(this);
    viewport()->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(20, 16, 20, 20);
    m_layout->setSpacing(18);
    m_layout->addStretch(1);
    setWidget(m_content);
    // After setWidget, which turns it on: the form shows whatever it stands on (the home
    // window's white card, the settings window's ground), not a grey panel of its own.
    m_content->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &Form::bringUpWanted);
    m_content->installEventFilter(this);
    m_letGo.setSingleShot(true);
    m_letGo.setInterval(1000);
    connect(&m_letGo, &QTimer::timeout, this, [this] { m_wanted = nullptr; });
    // Once the user scrolls, what was asked for earlier no longer pulls the page back.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_wanted = nullptr; });
}

Section* Form::addSection(const QString& heading) {
    auto* section = new Section(heading, m_content);
    m_layout->insertWidget(m_layout->count() - 1, section);
    m_sections.append(section);
    return section;
}

void Form::addWidget(QWidget* widget) {
    widget->setParent(m_content);
    m_layout->insertWidget(m_layout->count() - 1, widget);
}

Section* Form::section(const QString& heading) const {
    for (Section* s : m_sections)
        if (s->heading() == heading) return s;
    return nullptr;
}

bool Form::scrollToSection(const QString& heading) {
    QWidget* target = section(heading);
    int above = 0;
    // A search entry may name a row inside a section ("Engine"): that row comes up, with a little
    // of what stands above it.
    if (!target) {
        target = m_content->findChild<QWidget*>(QStringLiteral("row:") + heading);
        const auto labels = m_content->findChildren<QLabel*>();
        for (auto it = labels.cbegin(); !target && it != labels.cend(); ++it)
            if ((*it)->text() == heading) target = *it;
        above = 12;
    }
    if (!target) return false;
    m_wanted = target;
    m_wantedAbove = above;
    bringUpWanted();
    // What was asked for takes the focus too, once it shows: the first Tab then goes on from
    // there, not from wherever the window left it.
    m_focusWanted = FocusKeeper::firstStop(target);
    if (m_focusWanted && isVisible()) m_focusWanted->setFocus(Qt::OtherFocusReason);
    return true;
}

void Form::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    bringUpWanted();
    // A hidden control cannot take the focus: asked for before the page showed, it takes it now.
    if (m_focusWanted) m_focusWanted->setFocus(Qt::OtherFocusReason);
    m_focusWanted = nullptr;
}

void Form::bringUpWanted() {
    if (!m_wanted) return;
    m_content->layout()->activate();
    int top = m_wanted->mapTo(m_content, QPoint(0, 0)).y() - m_wantedAbove;
    // A row keeps its section's title in sight above it, where both fit.
    for (QWidget* w = m_wanted->parentWidget(); w && w != m_content; w = w->parentWidget())
        if (auto* section = qobject_cast<Section*>(w)) {
            const int sectionTop = section->mapTo(m_content, QPoint(0, 0)).y();
            const int bottom = m_wanted->mapTo(m_content, QPoint(0, m_wanted->height())).y();
            if (bottom - sectionTop <= viewport()->height()) top = std::min(top, sectionTop);
            break;
        }
    verticalScrollBar()->setValue(top);
    // A page asked for before it shows, or before it is laid out in its window, has too short a
    // scroll range yet, and its rows move as they settle at their width: the row is followed
    // until a moment after the page shows, or until the user scrolls.
    if (isVisible() && !m_letGo.isActive()) m_letGo.start();
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && m_wanted &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        QMetaObject::invokeMethod(this, &Form::bringUpWanted, Qt::QueuedConnection);
    return QScrollArea::eventFilter(watched, event);
}

QWidget* labeledRow(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    auto* text = new QLabel(label, row);
    text->setFont(ViewStyle::body());
    layout->addWidget(text);
    layout->addStretch(1);
    if (control) {
        // The label names its control for a screen reader.
        text->setBuddy(control);
        control->setParent(row);
        layout->addWidget(control);
    }
    row->setObjectName(QStringLiteral("row:") + label);
    return row;
}

QWidget* hRow(const QList<QWidget*>& widgets, int spacing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        if (!w) {
            layout->addStretch(1);
            continue;
        }
        w->setParent(row);
        layout->addWidget(w);
    }
    return row;
}

QWidget* twoLineLabel(const QString& title, const QString& subtitle, QLabel** subtitleLabel) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* first = new QLabel(title, box);
    first->setFont(ViewStyle::body());
    first->setWordWrap(true);
    layout->addWidget(first);
    auto* second = new QLabel(subtitle, box);
    second->setFont(ViewStyle::caption());
    second->setWordWrap(true);
    setTextColor(second, secondaryOf(box));
    layout->addWidget(second);
    if (subtitleLabel) *subtitleLabel = second;
    return box;
}

QLabel* note(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(ViewStyle::callout());
    label->setWordWrap(true);
    setTextColor(label, secondaryOf(label));
    return label;
}

QLabel* errorCaption() {
    auto* label = new QLabel;
    label->setFont(ViewStyle::caption());
    label->setWordWrap(true);
    setTextColor(label, ViewStyle::red());
    label->hide();
    return label;
}

QLabel* secondaryText(const QString& text) {
    auto* label = new QLabel(text);
    label->setFont(ViewStyle::body());
    setTextColor(label, secondaryOf(label));
    return label;
}

QPixmap symbol(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    const bool ours = name == QLatin1String("xmark.circle.fill") || name.startsWith(QLatin1String("key")) ||
                      name == QLatin1String("hourglass") || name == QLatin1String("lock.shield.fill");
    if (!ours) return Symbols::pixmap(name, size, color, devicePixelRatio);
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
    const qreal u = size / 14.0;
    if (name == QLatin1String("xmark.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(r);
        p.setPen(QPen(Qt::white, 1.6 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4.5 * u, 4.5 * u), QPointF(9.5 * u, 9.5 * u));
        p.drawLine(QPointF(9.5 * u, 4.5 * u), QPointF(4.5 * u, 9.5 * u));
    } else if (name.startsWith(QLatin1String("key"))) {
        p.setPen(QPen(color, 1.4 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(name.endsWith(QLatin1String(".fill")) ? QBrush(color) : QBrush(Qt::NoBrush));
        p.drawEllipse(QRectF(1.5 * u, 4 * u, 5.5 * u, 5.5 * u));
        p.drawLine(QPointF(7 * u, 6.75 * u), QPointF(12.5 * u, 6.75 * u));
        p.drawLine(QPointF(11 * u, 6.75 * u), QPointF(11 * u, 9 * u));
        p.drawLine(QPointF(12.5 * u, 6.75 * u), QPointF(12.5 * u, 8.5 * u));
    } else if (name == QLatin1String("hourglass")) {
        p.setPen(QPen(color, 1.3 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(3 * u, 1.5 * u), QPointF(11 * u, 1.5 * u));
        p.drawLine(QPointF(3 * u, 12.5 * u), QPointF(11 * u, 12.5 * u));
        QPainterPath glass;
        glass.moveTo(4 * u, 1.5 * u);
        glass.lineTo(10 * u, 1.5 * u);
        glass.lineTo(4 * u, 12.5 * u);
        glass.lineTo(10 * u, 12.5 * u);
        glass.closeSubpath();
        p.drawPath(glass);
    } else {
        QPainterPath shield;
        shield.moveTo(7 * u, 0.8 * u);
        shield.lineTo(12.5 * u, 2.8 * u);
        shield.cubicTo(12.5 * u, 8.5 * u, 10 * u, 11.5 * u, 7 * u, 13.2 * u);
        shield.cubicTo(4 * u, 11.5 * u, 1.5 * u, 8.5 * u, 1.5 * u, 2.8 * u);
        shield.closeSubpath();
        p.fillPath(shield, color);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(4.6 * u, 6.2 * u, 4.8 * u, 3.8 * u), 0.6 * u, 0.6 * u);
        p.setPen(QPen(Qt::white, 1.1 * u));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(5.4 * u, 3.8 * u, 3.2 * u, 4.4 * u), 0, 180 * 16);
    }
    return pixmap;
}

QCheckBox* toggle(const QString& title) {
    auto* box = new QCheckBox(title);
    box->setFont(ViewStyle::body());
    return box;
}

QWidget* titledToggle(const QString& title, const QString& subtitle, QCheckBox** box,
                      QLabel** subtitleLabel) {
    auto* check = new QCheckBox;
    check->setAccessibleName(title);
    auto* label = twoLineLabel(title, subtitle, subtitleLabel);
    auto* row = hRow({label, check}, 12);
    static_cast<QHBoxLayout*>(row->layout())->setStretchFactor(label, 1);
    // The whole label toggles, as a titled switch does.
    check->setProperty("title", title);
    *box = check;
    return row;
}

QComboBox* picker(const QList<std::pair<QVariant, QString>>& choices) {
    auto* box = new QComboBox;
    box->setFont(ViewStyle::body());
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& [value, label] : choices)
        box->addItem(label, value);
    return box;
}

bool selectValue(QComboBox* box, const QVariant& value) {
    const int index = box->findData(value);
    box->setCurrentIndex(index);
    return index >= 0;
}

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent), m_group(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    // On the toggle, not the click: a screen reader's toggle action checks a segment unclicked.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked || id == m_current) return;
        setCurrent(id);
        Q_EMIT activated(id);
    });
}

void SegmentedPicker::setSegments(const QStringList& titles) {
    if (titles == segments()) return;
    for (QAbstractButton* b : m_buttons) {
        m_group->removeButton(b);
        delete b;
    }
    m_buttons.clear();
    for (int i = 0; i < titles.size(); ++i) {
        // One choice of several: a checkable button alone reads as a check box that could be
        // cleared, and which segment shows would go unsaid. Told before anything asks the bus
        // about the button, which fixes how it is read.
        auto* button = new QPushButton;
        AccessibleRoles::exposeChoice(button, [button] { return button->isChecked(); });
        button->setText(titles[i]);
        button->setParent(this);
        button->setCheckable(true);
        button->setFont(ViewStyle::body());
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Segments share what room there is, down to their titles, not the style's wide minimum.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(titles[i]) + 20);
        m_group->addButton(button, i);
        layout()->addWidget(button);
        m_buttons.append(button);
    }
    setCurrent(m_current < titles.size() ? m_current : -1);
}

QStringList SegmentedPicker::segments() const {
    QStringList out;
    for (QAbstractButton* b : m_buttons)
        out << b->text();
    return out;
}

void SegmentedPicker::setCurrent(int index) {
    m_current = index;
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setChecked(i == index);
        // Tab stops on the chosen segment, however it was chosen; the arrows move among them.
        // Qt moves the stop only for a segment clicked or focused.
        m_buttons[i]->setFocusPolicy(i == index || index < 0 ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

QAbstractButton* SegmentedPicker::button(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void follow(QObject* context, AppSettings& settings, void (AppSettings::*changed)(),
            const std::function<void()>& refresh) {
    refresh();
    QObject::connect(&settings, changed, context, refresh);
}

void bindToggle(QCheckBox* box, AppSettings& settings, bool (AppSettings::*get)() const,
                void (AppSettings::*set)(bool), void (AppSettings::*changed)()) {
    follow(box, settings, changed, [box, &settings, get] {
        const QSignalBlocker quiet(box);
        box->setChecked((settings.*get)());
    });
    QObject::connect(box, &QCheckBox::toggled, box, [&settings, set](bool on) { (settings.*set)(on); });
}

void bindText(QLineEdit* field, AppSettings& settings, QString (AppSettings::*get)() const,
              void (AppSettings::*set)(const QString&), void (AppSettings::*changed)()) {
    follow(field, settings, changed, [field, &settings, get] {
        const QString value = (settings.*get)();
        // Leave the text (and the caret) alone while it already matches what the user typed.
        if (field->text() != value) field->setText(value);
    });
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [&settings, set](const QString& text) { (settings.*set)(text); });
}

} // namespace talvoren::SettingsKit
