#include "shell/CommandPalette.h"

#include "platform/FloatingWindow.h"
#include "platform/Questions.h"
#include "ui/Fronting.h"
#include "ui/PaintedItems.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace talvoren {

namespace {

constexpr int listPadding = 8;
constexpr int rowSpacing = 2;
constexpr int rowPadX = 10;
constexpr int rowPadY = 7;
constexpr int symbolWidth = 20;
constexpr int gap = 10;

} // namespace

// The rows of the palette, painted as one widget inside the scroll area.
class PaletteList : public QWidget {
public:
    explicit PaletteList(QWidget* parent) : QWidget(parent) {
        // The rows on the bus, so a screen reader hears the one Return runs.
        PaintedItems::expose(this, QAccessible::List, [this] {
            QList<PaintedItems::Item> rows;
            for (int i = 0; i < m_rows.size(); ++i) {
                PaintedItems::Item row{spoken(m_rows[i]),     QString(), rowRect(i),
                                       QAccessible::ListItem, true,      i == m_selected,
                                       i == m_selected};
                // A row is its command's however the query moves it, and another command's row
                // is another row, heard when it becomes the one Return runs.
                row.key = m_rows[i].id;
                rows << row;
            }
            return rows;
        });
        setAccessibleName(tr("Commands"));
    }

    std::function<void(int)> onClick;

    // Where a command leads ("Settings → General") is part of what it is called: screen readers
    // say no description of a list's row. The arrow is for the eye: said, it is "right arrow".
    static QString spoken(const PaletteCommand& row) {
        if (row.subtitle.isEmpty()) return row.title;
        QString where = row.subtitle;
        where.replace(QStringLiteral(" \u2192 "), QStringLiteral(", "));
        return row.title + QStringLiteral(", ") + where;
    }

    void setRows(const QList<PaletteCommand>& rows, int selected) {
        m_rows = rows;
        m_selected = selected;
        m_tops.clear();
        int y = listPadding;
        for (const PaletteCommand& row : m_rows) {
            m_tops.append(y);
            y += rowHeight(row) + rowSpacing;
        }
        setFixedHeight(m_rows.isEmpty() ? 0 : y - rowSpacing + listPadding);
        update();
    }

    QRect rowRect(int index) const {
        if (index < 0 || index >= m_rows.size()) return {};
        return QRect(listPadding, m_tops[index], width() - 2 * listPadding, rowHeight(m_rows[index]));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < m_rows.size(); ++i)
            paintRow(p, m_rows[i], rowRect(i), i == m_selected);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (rowRect(i).contains(event->position().toPoint())) {
                if (onClick) onClick(i);
                return;
            }
        }
    }

private:
    static int rowHeight(const PaletteCommand& row) {
        int h = QFontMetrics(ViewStyle::body()).height();
        if (!row.subtitle.isEmpty()) h += 1 + QFontMetrics(ViewStyle::caption()).height();
        return h + 2 * rowPadY;
    }

    void paintRow(QPainter& p, const PaletteCommand& row, const QRect& rect, bool selected) {
        if (selected) {
            QPainterPath background;
            background.addRoundedRect(rect, 8, 8);
            p.fillPath(background, ViewStyle::accent(this));
        }
        const QColor white(Qt::white);
        const QColor white80 = ViewStyle::withAlpha(white, 0.8);
        const QRect content = rect.adjusted(rowPadX, rowPadY, -rowPadX, -rowPadY);

        const int symbolSize = 16;
        Symbols::paint(p,
                       QRectF(content.left() + (symbolWidth - symbolSize) / 2.0,
                              content.center().y() - symbolSize / 2.0 + 0.5, symbolSize, symbolSize),
                       row.symbol, selected ? white : ViewStyle::secondary(this));

        int right = content.right();
        if (selected) {
            const int returnSize = 12;
            Symbols::paint(
                p,
                QRectF(right - returnSize, content.center().y() - returnSize / 2.0, returnSize, returnSize),
                QStringLiteral("return"), white80);
            right -= returnSize + gap;
        }
        const int textLeft = content.left() + symbolWidth + gap;
        const QFontMetrics titleMetrics(ViewStyle::body());
        QRect titleRect(textLeft, content.top(), right - textLeft, titleMetrics.height());
        p.setFont(ViewStyle::body());
        p.setPen(selected ? white : ViewStyle::primary(this));
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(row.title, Qt::ElideRight, titleRect.width()));
        if (!row.subtitle.isEmpty()) {
            const QFontMetrics captionMetrics(ViewStyle::caption());
            const QRect subRect(textLeft, titleRect.bottom() + 2, titleRect.width(), captionMetrics.height());
            p.setFont(ViewStyle::caption());
            // On the selection, white: faded white on the accent reads under 4.5:1 at this size.
            p.setPen(selected ? white : ViewStyle::secondary(this));
            p.drawText(subRect, Qt::AlignLeft | Qt::AlignVCenter,
                       captionMetrics.elidedText(row.subtitle, Qt::ElideRight, subRect.width()));
        }
    }

    QList<PaletteCommand> m_rows;
    QList<int> m_tops;
    int m_selected = 0;
};

PaletteView::PaletteView(QList<PaletteCommand> all, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_all(std::move(all)), m_close(std::move(close)) {
    setFixedSize(CommandPalette::width, CommandPalette::height);
    setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(10);
    header->addWidget(new Symbols::View(QStringLiteral("magnifyingglass"), 18, this));
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(tr("What do you want to do?"));
    m_field->setAccessibleName(tr("Search commands"));
    m_field->setFont(ViewStyle::title3());
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    m_field->installEventFilter(this);
    header->addWidget(m_field, 1);
    auto* esc = new QLabel(QStringLiteral("esc"), this);
    esc->setFont(ViewStyle::monospacedCaption());
    QPalette escPalette = esc->palette();
    escPalette.setColor(QPalette::WindowText, ViewStyle::secondary(this));
    esc->setPalette(escPalette);
    header->addWidget(esc);
    layout->addLayout(header);

    layout->addWidget(ViewStyle::divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_list = new PaletteList(content);
    m_list->onClick = [this](int index) { run(index); };
    contentLayout->addWidget(m_list);
    // The padding is the box's: a word-wrapped label's own margins are lost in its height.
    m_emptyBox = new QWidget(content);
    // The message on the bus as the one part of its box, current while it shows, so a screen
    // reader can be told it as the list's rows are.
    PaintedItems::expose(m_emptyBox, QAccessible::Pane, [this] {
        PaintedItems::Item message{
            m_empty->text(), QString(), m_empty->geometry(), QAccessible::StaticText, false, false, true};
        // Another query's message is another part, heard when told.
        message.key = message.name;
        return QList<PaintedItems::Item>{message};
    });
    auto* emptyLayout = new QVBoxLayout(m_emptyBox);
    emptyLayout->setContentsMargins(30, 30, 30, 30);
    m_empty = new QLabel(m_emptyBox);
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setWordWrap(true);
    m_empty->setFont(ViewStyle::body());
    ViewStyle::setSecondary(m_empty);
    emptyLayout->addWidget(m_empty);
    // The whole width, so a long query wraps inside it instead of being cut.
    contentLayout->addWidget(m_emptyBox);
    contentLayout->addStretch(1);
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);

    connect(m_field, &QLineEdit::textChanged, this, [this] {
        m_selected = 0;
        refresh();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { run(m_selected); });
    // Told once the user pauses, not after every key, which Orca echoes.
    m_tell.setSingleShot(true);
    m_tell.setInterval(400);
    connect(&m_tell, &QTimer::timeout, this, &PaletteView::tellSelection);
    refresh();
    m_field->setFocus();
}

QList<PaletteCommand> PaletteView::results() const {
    return PaletteCommand::search(query(), m_all).mid(0, maxRows);
}

QString PaletteView::query() const {
    return m_field->text();
}

void PaletteView::setQuery(const QString& query) {
    m_field->setText(query);
}

void PaletteView::refresh() {
    m_results = results();
    m_list->setRows(m_results, m_selected);
    m_list->setVisible(!m_results.isEmpty());
    m_emptyBox->setVisible(m_results.isEmpty());
    m_empty->setText(tr("Nothing matches \u201C%1\u201D").arg(query()));
    m_tell.start();
}

void PaletteView::tellSelection() {
    // Told only once the field has the keyboard: a screen reader passes over what a window not yet
    // active makes current, and on a busy machine the panel becomes active well after it is made.
    // Its focus brings the telling again.
    if (!m_field->hasFocus()) return;
    // What Return would run, or that nothing would, told as the part a list or a message makes
    // current while the keyboard stays in the field.
    if (m_results.isEmpty())
        PaintedItems::announce(m_emptyBox, 0);
    else
        PaintedItems::announce(m_list, m_selected);
}

void PaletteView::select(int index) {
    // Down on the only match moves nowhere, yet the row is heard: typing left the screen reader
    // on the field.
    if (index == m_selected) {
        m_tell.stop();
        if (index < m_results.size()) PaintedItems::announce(m_list, index);
        return;
    }
    m_selected = index;
    m_list->setRows(m_results, m_selected);
    const QRect row = m_list->rowRect(index);
    if (!row.isNull())
        m_scroll->ensureVisible(row.center().x(), row.center().y(), 0, row.height() / 2 + rowSpacing);
    m_tell.stop();
    PaintedItems::announce(m_list, index);
}

void PaletteView::run(int index) {
    const QList<PaletteCommand> current = results();
    if (index < 0 || index >= current.size()) return;
    const std::function<void()> action = current[index].run;
    if (m_close) m_close();
    // The command may open a window or type into the app behind the palette: let the panel go
    // first. What the user types on meanwhile is for the window it opens. A window opened while a
    // question of ours holds the app would hear no key: the command waits until the question is
    // answered.
    if (!action) return;
    if (!Questions::holdingTheApp()) {
        Fronting::runThenFront(action);
        return;
    }
    auto* wait = new QTimer(qApp);
    wait->setInterval(100);
    QObject::connect(wait, &QTimer::timeout, wait, [wait, action] {
        if (Questions::holdingTheApp()) return;
        wait->stop();
        wait->deleteLater();
        Fronting::runThenFront(action);
    });
    wait->start();
}

bool PaletteView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::FocusIn) m_tell.start();
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Down:
            select(std::min(m_selected + 1, std::max(int(m_results.size()) - 1, 0)));
            return true;
        case Qt::Key_Up:
            select(std::max(m_selected - 1, 0));
            return true;
        case Qt::Key_Escape:
            if (m_close) m_close();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PaletteView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, palette().color(QPalette::Window));
    p.setPen(ViewStyle::withAlpha(ViewStyle::primary(this), 0.15));
    p.drawPath(shape);
}

// The panel has no title bar: its background moves it.
void PaletteView::mousePressEvent(QMouseEvent* event) {
    m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void PaletteView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) window()->move(event->globalPosition().toPoint() - m_dragOffset);
}

CommandPalette& CommandPalette::shared() {
    static CommandPalette* palette = new CommandPalette;
    return *palette;
}

PaletteView* CommandPalette::view() const {
    return m_panel ? m_panel->findChild<PaletteView*>() : nullptr;
}

void CommandPalette::show() {
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Shown nowhere, but what a screen reader calls the window as it becomes active.
    panel->setWindowTitle(tr("Find anything"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    FloatingWindow::cutToDrawing(panel);
    panel->setFixedSize(width, height);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<CommandPalette> self(this);
    auto* view = new PaletteView(
        m_commands ? m_commands() : QList<PaletteCommand>{},
        [self] {
            if (self) self->close();
        },
        panel);
    layout->addWidget(view);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred across, its lower edge 40 above the middle: the upper half of the screen.
        const QRect area = screen->availableGeometry();
        panel->move(area.center().x() - width / 2, area.center().y() - 40 - height);
    }
    // A question of ours that holds the app takes every key meant for its other windows, and the
    // keys typed after the palette's shortcut are the palette's, never an answer to the question:
    // the palette opens as the question's own window, which the question does not hold.
    if (QWindow* question = Questions::holdingTheApp()) {
        panel->winId();
        panel->windowHandle()->setTransientParent(question);
    }
    if (m_panel) m_panel->removeEventFilter(this);
    m_panel = panel;
    panel->installEventFilter(this);
    panel->show();
    Fronting::bringToFront(panel);
    view->field()->setFocus();
}

void CommandPalette::close() {
    if (!m_panel) return;
    QWidget* panel = m_panel;
    m_panel = nullptr;
    panel->removeEventFilter(this);
    panel->hide();
    panel->deleteLater();
}

void CommandPalette::toggle() {
    if (m_panel && m_panel->isVisible())
        close();
    else
        show();
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    // Losing the keyboard to any other window closes the palette, as a click outside it does; so
    // does a question of ours that starts holding the app, which would leave it on top and deaf.
    if (watched == m_panel &&
        (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::WindowBlocked))
        close();
    return QObject::eventFilter(watched, event);
}

} // namespace talvoren
