/*
 * Shows one dictation from the history as a row and carries out what the user does with it: copy,
 * delete, redo, or look at what changed. The row keeps its own copy of the item and reaches the
 * store, clipboard and redo model through its services. A redo goes from the row's menu to
 * HistoryRedo, which shows the card as loading, runs the command on a pool thread and puts the
 * answer on the card. Rows follow its pendingChanged signal, and a ticket number lets only the
 * newest redo answer.
 */
#include "settings-window/HistoryRow.h"

#include "platform/Clipboard.h"
#include "settings-window/AppIconView.h"
#include "settings-window/SettingsForm.h"
#include "settings/DateStyle.h"
#include "settings/Graphemes.h"
#include "ui/AccessibleRoles.h"
#include "ui/FlowLayout.h"
#include "ui/ModelBadge.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmapCache>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace talvoren {

namespace {

QToolButton* symbolButton(const QString& symbol, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Every row shows the same three symbols: drawn once, not once per row a search brings back.
    const QColor colour = ViewStyle::secondary(parent);
    const qreal ratio = parent->devicePixelRatioF();
    // The key holds what the drawing depends on: symbol, colour with its alpha, and pixel ratio. A
    // change of theme or screen asks for another key and does not get a stale picture.
    const QString key =
        QStringLiteral("historyRow/%1/%2/%3").arg(symbol, colour.name(QColor::HexArgb)).arg(ratio);
    QPixmap drawn;
    // QPixmapCache may drop an entry at any time, so a miss is normal and only costs one more
    // drawing.
    if (!QPixmapCache::find(key, &drawn)) {
        drawn = Symbols::pixmap(symbol, 14, colour, ratio);
        QPixmapCache::insert(key, drawn);
    }
    button->setIcon(drawn);
    button->setToolTip(tip);
    // A first name for the button; HistoryRow later replaces it with one that includes the
    // dictation.
    button->setAccessibleName(tip);
    return button;
}

QLabel* small(const QString& text, QWidget* parent, bool secondary = true) {
    auto* label = new QLabel(text, parent);
    label->setFont(ViewStyle::caption());
    if (secondary) ViewStyle::setSecondary(label);
    return label;
}

// The dictated text, wrapped to the row. A search lays the list out again at every key, and a
// wrapped label lays its whole text out again for each width it is asked about: each height is
// worked out once.
class RowText final : public QLabel {
public:
    RowText(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // Layouts ask through this const method, hence the mutable list. New heights go in front and
    // the list keeps four: after widths 300, 310, 320 and 330, asking for 340 drops 300. A hit
    // does not move its entry.
    int heightForWidth(int width) const override {
        for (const auto& [known, height] : m_heights)
            if (known == width) return height;
        const int height = QLabel::heightForWidth(width);
        m_heights.prepend({width, height});
        if (m_heights.size() > 4) m_heights.removeLast();
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        // These events can change the height at an unchanged width, so the known heights go before
        // the base class handles the event and may lay out again. The text is given only at
        // construction; setting it later would need the same clearing.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::ContentsRectChange)
            m_heights.clear();
        QLabel::changeEvent(event);
    }

private:
    mutable QList<QPair<int, int>> m_heights;
};

// Changes one role in a copy of the label's palette, so its other colours stay as they are.
void colour(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace

// Pairs of menu label and instruction. The label is only shown in the menu; the instruction goes
// to the pipeline and onto the card. The list is made at the first call and lives on, so the
// reference stays valid.
const QList<QPair<QString, QString>>& HistoryRow::redoOptions() {
    static const QList<QPair<QString, QString>> options{
        {QStringLiteral("More formal"), QStringLiteral("Rewrite this more formally.")},
        {QStringLiteral("More casual"),
         QStringLiteral("Rewrite this more casually, like a friendly message.")},
        {QStringLiteral("Shorter"), QStringLiteral("Make this shorter and tighter without losing meaning.")},
        {QStringLiteral("Fix grammar only"),
         QStringLiteral("Fix grammar, spelling and punctuation only; change nothing else.")},
        {QStringLiteral("Bullet points"), QStringLiteral("Turn this into concise bullet points.")},
        {QStringLiteral("Translate to English"), QStringLiteral("Translate this into natural English.")},
        {QStringLiteral("Translate to Hindi"),
         QStringLiteral("Translate this into natural Hindi (Devanagari).")},
    };
    return options;
}

// Without a default case the compiler can warn when a new tone lacks a label. A value outside the
// enum gives an empty string.
QString HistoryRow::toneLabel(Tone tone) {
    switch (tone) {
    case Tone::formal:
        return QStringLiteral("Formal");
    case Tone::casual:
        return QStringLiteral("Casual");
    case Tone::veryCasual:
        return QStringLiteral("Very casual");
    case Tone::prompt:
        return QStringLiteral("Prompt (for AI tools)");
    }
    return {};
}

QString HistoryRow::details(const HistoryItem& item, const QLocale& locale) {
    const QDateTime local = item.date.toLocalTime();
    const QString when = DateStyle::abbreviated(local.date(), locale) + QStringLiteral(", ") +
                         DateStyle::shortTime(local.time(), locale);
    // The three strings go into one arg() call, so a "%1" within the cleanup text is not filled in
    // a second time.
    QString text = QStringLiteral("· %1 · %2 · %3").arg(when, toneLabel(item.tone), item.cleanup);
    // The test is for a value being there, not for its size: 1234 ms adds "1.23 s", 0 ms adds
    // "0.00 s", and no value adds nothing.
    if (item.latencyMs) text += QString::asprintf(" · %.2f s", double(*item.latencyMs) / 1000);
    return text;
}

QString HistoryRow::redoSubtitle(const QString& text) {
    return Graphemes::prefix(text, 80);
}

HistoryRedo::HistoryRedo(RedoCard& card, QObject* parent) : QObject(parent), m_card(card) {}

// Starts a redo and returns at once. An earlier redo still running is not cancelled: it runs to
// its end and its answer is dropped.
void HistoryRedo::run(const HistoryItem& item, const QString& instruction,
                      const Pipeline::Settings& settings) {
    m_card.showLoading(instruction, HistoryRow::redoSubtitle(item.text));
    // Say redo A takes ticket 1 and B then takes 2. When A finishes, 1 no longer equals m_ticket,
    // so the card and m_pending, now B's, are left alone.
    const quint64 ticket = ++m_ticket;
    m_pending = item.id;
    // Sent after m_pending is set, because the rows answer it by reading the pending id.
    Q_EMIT pendingChanged();
    // Only the app name: nothing is read from the screen for a redo.
    FocusContext focus;
    focus.appName = item.appName;
    // The task works on copies: the item belongs to a row that may be gone before the task ends.
    const QString selection = item.text;
    // The watcher belongs to this model, not to a row: the answer arrives whatever the list did.
    auto* watcher = new QFutureWatcher<std::pair<bool, QString>>(this);
    QObject::connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket] {
        const auto [ok, text] = watcher->result();
        // Comes before the ticket check, so that the watcher of an outdated redo is freed too. It
        // is deferred because the watcher is still sending the signal being handled.
        watcher->deleteLater();
        // The card belongs to the newest redo now.
        if (ticket != m_ticket) return;
        m_pending.reset();
        if (ok)
            m_card.showAnswer(text);
        else
            m_card.showFailure(QStringLiteral("\u26A0\uFE0E ") + text);
        Q_EMIT pendingChanged();
    });
    // Given to the watcher only after finished is connected, so that a quick task cannot end
    // unheard.
    watcher->setFuture(
        QtConcurrent::run([instruction, selection, focus, settings]() -> std::pair<bool, QString> {
            // The failure travels as a value. An exception leaving the task would be thrown again
            // by result(), inside the slot that reads it.
            try {
                return {true, Pipeline::command(instruction, selection, focus, settings)};
            } catch (const std::exception& e) {
                return {false, QString::fromUtf8(e.what())};
            }
        }));
}

// Builds the row from top to bottom: header, text, error line and, if the text was changed, the
// disclosure. What runs later, such as a menu action or an opened comparison, uses m_item, since
// the item passed in need not outlive this call.
HistoryRow::HistoryRow(const HistoryItem& item, HistoryServices services, QWidget* parent)
    : QWidget(parent), m_item(item), m_services(std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new AppIconView(item.bundleID, this), 0, Qt::AlignTop);
    // The name, mode, details and badge wrap onto a second line on a narrow row; a long app name
    // is shortened, whole in its tooltip, so no row grows wider than the list.
    auto* facts = new QWidget(this);
    auto* info = new FlowLayout(6, facts);
    info->setContentsMargins(0, 0, 0, 0);
    const QString appName = item.appName.isEmpty() ? QStringLiteral("Unknown app") : item.appName;
    QLabel* app = small(appName, facts, false);
    QFont bold = app->font();
    bold.setWeight(QFont::DemiBold);
    app->setFont(bold);
    // Measured in the half-bold font the label really uses; the plain caption font would give
    // another width. A name that fits within 220 pixels comes back unchanged and needs no tooltip.
    const QString shortName = QFontMetrics(bold).elidedText(appName, Qt::ElideRight, 220);
    if (shortName != appName) {
        app->setText(shortName);
        app->setToolTip(appName);
        app->setAccessibleName(appName);
    }
    info->addWidget(app);
    if (item.mode == DictationMode::command) {
        QLabel* command = small(QStringLiteral("Command"), facts, false);
        QFont f = bold;
        f.setPixelSize(9);
        command->setFont(f);
        colour(command, QColor(0xAF, 0x52, 0xDE));
        info->addWidget(command);
    }
    info->addWidget(small(details(item), facts));
    // An item without a recorded transcriber gets no badge, so the row makes no claim about where
    // its audio went.
    if (item.transcriber) {
        const bool local = item.stayedOnDevice();
        // At the caption's size, and half bold: thinner strokes of green or grey show paler than
        // the colour itself.
        QFont badgeFont = ViewStyle::caption();
        badgeFont.setWeight(QFont::DemiBold);
        auto* badge = new SymbolLabel(
            local ? QStringLiteral("lock.fill") : QStringLiteral("cloud"),
            local ? QStringLiteral("Stayed on this computer") : QStringLiteral("Cloud"), badgeFont, facts);
        badge->setObjectName(QStringLiteral("privacy"));
        if (local) badge->setColor(ViewStyle::green());
        badge->setToolTip(local ? QStringLiteral("Audio and text never left this computer")
                                : QStringLiteral("Sent to %1 for transcription").arg(*item.transcriber));
        info->addWidget(badge);
    }
    header->addWidget(facts, 1);

    m_redo = symbolButton(QStringLiteral("wand.and.stars"), QStringLiteral("Redo this dictation…"), this);
    m_redo->setObjectName(QStringLiteral("redo"));
    auto* menu = new QMenu(m_redo);
    for (const auto& [label, instruction] : redoOptions()) {
        // A structured binding cannot be captured by a lambda before C++20, hence the named copy.
        const QString sent = instruction;
        // The settings are fetched when the action is chosen, not when the row is built, so a redo
        // uses those in force at that time.
        menu->addAction(label, this,
                        [this, sent] { m_services.redo.run(m_item, sent, m_services.settings()); });
    }
    m_redo->setMenu(menu);
    m_redo->setPopupMode(QToolButton::InstantPopup);
    header->addWidget(m_redo);
    // A row built while its redo waits shows it as well as the row that started it.
    connect(&m_services.redo, &HistoryRedo::pendingChanged, this, &HistoryRow::showRedo);
    // The signal only tells of later changes, so the present state is read once here.
    showRedo();
    QToolButton* copyButton = symbolButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), this);
    connect(copyButton, &QToolButton::clicked, this, &HistoryRow::copy);
    header->addWidget(copyButton);
    QToolButton* deleteButton = symbolButton(QStringLiteral("trash"), QStringLiteral("Delete"), this);
    connect(deleteButton, &QToolButton::clicked, this, &HistoryRow::remove);
    header->addWidget(deleteButton);
    // Every row has its own pair: a screen reader says which dictation each one acts on.
    copyButton->setAccessibleName(AccessibleRoles::actionOn(QStringLiteral("Copy"), item.text));
    m_redo->setAccessibleName(AccessibleRoles::actionOn(QStringLiteral("Redo"), item.text) + QChar(0x2026));
    deleteButton->setAccessibleName(AccessibleRoles::actionOn(QStringLiteral("Delete"), item.text));
    column->addLayout(header);

    column->addWidget(new RowText(item.text, this));

    m_error = SettingsKit::errorCaption();
    column->addWidget(m_error);

    if (item.raw != item.text) {
        const bool command = item.mode == DictationMode::command;
        auto* disclosure = new QToolButton(this);
        disclosure->setText(command ? QStringLiteral("Spoken instruction") : QStringLiteral("What changed"));
        // Every changed row has one: a screen reader says which dictation it opens.
        disclosure->setAccessibleName(AccessibleRoles::actionOn(
            command ? QStringLiteral("Spoken instruction for") : QStringLiteral("What changed in"),
            item.text));
        disclosure->setFont(ViewStyle::caption());
        disclosure->setCheckable(true);
        disclosure->setAutoRaise(true);
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setArrowType(Qt::RightArrow);
        column->addWidget(disclosure);
        // The comparison is built when first opened: most rows are never opened, and a search
        // that brings rows back must not work out every one's differences.
        const int at = column->count();
        connect(disclosure, &QToolButton::toggled, this,
                [this, disclosure, column, at, command, content = QPointer<QWidget>()](bool open) mutable {
                    disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
                    if (!content) {
                        if (!open) return;
                        if (command) {
                            auto* raw = new QLabel(m_item.raw, this);
                            raw->setFont(ViewStyle::callout());
                            raw->setWordWrap(true);
                            raw->setTextInteractionFlags(Qt::TextSelectableByMouse);
                            ViewStyle::setSecondary(raw);
                            content = raw;
                        } else {
                            content = new ChangeView(m_item.raw, m_item.text, m_services.paste, this);
                            content->setContentsMargins(0, 4, 0, 0);
                        }
                        column->insertWidget(at, content);
                        // Tab goes from the disclosure into what it opened, as if built with the row:
                        // made last, its parts would otherwise come after everything in the window.
                        QList<QWidget*> parts;
                        // Walks the focus chain from the content to the first widget outside it.
                        // The parts are gathered first because setTabOrder rearranges the very
                        // chain this loop follows.
                        for (QWidget* w = content; w == content || content->isAncestorOf(w);
                             w = w->nextInFocusChain())
                            if (w->focusPolicy() != Qt::NoFocus) parts << w;
                        QWidget* previous = disclosure;
                        // Links the parts one after another: disclosure to the first, first to the
                        // second, and so on. With no focusable part the order stays as it was.
                        for (QWidget* part : std::as_const(parts)) {
                            QWidget::setTabOrder(previous, part);
                            previous = part;
                        }
                    }
                    content->setVisible(open);
                });
    }
}

// Only the tooltip tells of the wait. The button stays enabled, so another redo can be started
// meanwhile and takes over the card.
void HistoryRow::showRedo() {
    const bool waiting = m_services.redo.pending() == m_item.id;
    m_redo->setToolTip(waiting ? QStringLiteral("Redoing this dictation…")
                               : QStringLiteral("Redo this dictation…"));
}

void HistoryRow::copy() {
    m_services.clipboard.writeText(m_item.text, false);
}

// The store is asked first. If it refuses, the row stays, shows the reason in m_error and sends no
// signal; removed() goes out only after the item is really gone, and no member is used after it.
bool HistoryRow::remove() {
    QString why;
    if (!m_services.store.remove(QSet<QUuid>{m_item.id}, &why)) {
        SettingsForm::showError(m_error, QStringLiteral("Couldn't delete this dictation. %1").arg(why));
        return false;
    }
    Q_EMIT removed();
    return true;
}

QString HistoryRow::error() const {
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the window is not on screen, and a real error would then be reported as none.
    return m_error->isHidden() ? QString() : m_error->text();
}

} // namespace talvoren
