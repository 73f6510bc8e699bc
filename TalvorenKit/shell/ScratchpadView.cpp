/*
 * Shows the notes as a list beside a stack that holds either the editor or an empty state.
 * m_selection, a note's id, ties the two together: list clicks, new notes and deletions set it,
 * and showSelected() brings the page, the editor text and the list row in line with it. Typing
 * goes through draftChanged() to the store, whose notesChanged comes back to storeChanged() and
 * rebuilds the list. m_settingDraft and the signal blockers keep the view's own updates from being
 * taken for the user's.
 */
#include "shell/ScratchpadView.h"

#include "ui/RelativeTime.h"
#include "ui/Symbols.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// Each row carries its note's id, so clicks and menus find the note by id and don't depend on row
// numbers, which shift when a note is put on top.
constexpr int idRole = Qt::UserRole;
constexpr int timeRole = Qt::UserRole + 1;

// Two lines per note: its title and when it last changed.
class NoteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height must match what paint() uses. With a title 18 high and a caption 14 high this
    // gives 2 + 18 + 3 + 14 + 2 + 8 = 47, and paint() uses 6 + 18 + 3 + 14 + 6 = 47. Change one
    // and the other has to follow.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, 2 + QFontMetrics(titleFont()).height() + 3 +
                         QFontMetrics(ViewStyle::caption()).height() + 2 + 8};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QWidget* w = option.widget;
        // The painter is shared with the other rows, so the font, pen and brush set here are put
        // back at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(6, 1, -6, -1);
        if (selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(ViewStyle::accent(w));
            p->drawRoundedRect(row, 6, 6);
        }
        const QRect text = option.rect.adjusted(14, 4 + 2, -14, -4 - 2);
        const QFontMetrics titleMetrics(titleFont());
        p->setFont(titleFont());
        p->setPen(selected ? QColor(Qt::white) : ViewStyle::primary(w));
        const QRect titleRect(text.left(), text.top(), text.width(), titleMetrics.height());
        p->drawText(
            titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
        p->setFont(ViewStyle::caption());
        // On the selection, white: faded white on the accent reads under 4.5:1 at this size.
        p->setPen(selected ? QColor(Qt::white) : ViewStyle::secondary(w));
        // QRect::bottom() is the last line inside the rectangle, hence the 1 before the gap of 3:
        // a title at top 6 with height 18 has its bottom at 23, and the caption starts at 27.
        p->drawText(QRect(text.left(), titleRect.bottom() + 1 + 3, text.width(),
                          QFontMetrics(ViewStyle::caption()).height()),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data(timeRole).toString());
        p->restore();
    }

private:
    static QFont titleFont() {
        QFont f = ViewStyle::body();
        f.setWeight(QFont::Medium);
        return f;
    }
};

} // namespace

ScratchpadView::ScratchpadView(ScratchpadStore& store, Schedule schedule, QWidget* parent)
    : QWidget(parent), m_store(store), m_schedule(std::move(schedule)) {
    // The default timer hangs on the application and not on this view, so an action can still run
    // after the view is gone. Callers have to guard for that, as copy() does.
    if (!m_schedule)
        m_schedule = [](int ms, std::function<void()> action) {
            QTimer::singleShot(ms, qApp, std::move(action));
        };
    setMinimumSize(680, 440);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);

    // Sidebar: its toolbar, then the notes.
    auto* sidebar = new QWidget(split);
    sidebar->setMinimumWidth(190);
    sidebar->setAutoFillBackground(true);
    QPalette sidebarPalette = sidebar->palette();
    sidebarPalette.setColor(QPalette::Window, sidebarPalette.color(QPalette::Window).darker(104));
    sidebar->setPalette(sidebarPalette);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 6, 0, 0);
    side->setSpacing(4);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 0, 8, 0);
    toolbar->addStretch(1);
    auto* newButton = new QToolButton(sidebar);
    // Its icon alone shows: named apart from the empty page's "New Note", which a screen reader
    // reaches too, and said alike the two could not be told apart.
    newButton->setText(tr("Add a note"));
    newButton->setToolTip(tr("Add a note"));
    newButton->setIcon(QIcon(Symbols::pixmap(QStringLiteral("square.and.pencil"), 18,
                                             ViewStyle::secondary(this), devicePixelRatioF())));
    newButton->setIconSize(QSize(18, 18));
    newButton->setAutoRaise(true);
    toolbar->addWidget(newButton);
    side->addLayout(toolbar);
    m_list = new QListWidget(sidebar);
    m_list->setAccessibleName(tr("Notes"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setItemDelegate(new NoteRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Neither the list nor its viewport fills its background, so the darker sidebar colour shows
    // through behind the rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    side->addWidget(m_list, 1);

    // Detail: the editor, or the empty state.
    m_detail = new QStackedWidget(split);
    auto* editorPage = new QWidget(m_detail);
    auto* editorColumn = new QVBoxLayout(editorPage);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    editorColumn->setSpacing(0);
    m_editor = new QPlainTextEdit(editorPage);
    m_editor->setAccessibleName(tr("Note"));
    m_editor->setFrameShape(QFrame::NoFrame);
    QFont editorFont = QApplication::font();
    editorFont.setPixelSize(15);
    m_editor->setFont(editorFont);
    m_editor->document()->setDocumentMargin(20);
    QPalette editorPalette = m_editor->palette();
    editorPalette.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(editorPalette);
    m_editor->viewport()->setAutoFillBackground(false);
    // A take made here goes in at the caret, as its hint below promises.
    editorColumn->addWidget(m_editor, 1);
    editorColumn->addWidget(ViewStyle::divider(editorPage));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 10, 16, 10);
    // The column above has no spacing, which a nested layout would take over: buttons touching.
    footer->setSpacing(8);
    auto* hint = new QLabel(tr("Click in the note, hold your talk key and speak."), editorPage);
    hint->setFont(ViewStyle::caption());
    ViewStyle::setSecondary(hint);
    footer->addWidget(hint, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    m_copy = new QPushButton(tr("Copy"), editorPage);
    footer->addWidget(m_copy, 0, Qt::AlignVCenter);
    auto* deleteButton = new QPushButton(tr("Delete"), editorPage);
    QPalette deletePalette = deleteButton->palette();
    deletePalette.setColor(QPalette::ButtonText, ViewStyle::buttonInk(deleteButton, ViewStyle::red()));
    deleteButton->setPalette(deletePalette);
    footer->addWidget(deleteButton, 0, Qt::AlignVCenter);
    editorColumn->addLayout(footer);
    // Added first, which makes the editor page 0 and the empty state page 1. showsEditor() and
    // showSelected() rely on these numbers.
    m_detail->addWidget(editorPage);

    auto* emptyPage = new QWidget(m_detail);
    auto* emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new Symbols::View(QStringLiteral("note.text"), 34, emptyPage), 0,
                           Qt::AlignHCenter);
    auto* heading = new QLabel(tr("Think out loud"), emptyPage);
    heading->setFont(ViewStyle::serif(22));
    emptyColumn->addWidget(heading, 0, Qt::AlignHCenter);
    auto* explain =
        new QLabel(tr("Start a note and dictate into it. Anything you dictate with no text field in front "
                      "of you lands here too, so nothing gets lost."),
                   emptyPage);
    explain->setWordWrap(true);
    explain->setAlignment(Qt::AlignHCenter);
    explain->setFixedWidth(340);
    explain->setFont(ViewStyle::body());
    ViewStyle::setSecondary(explain);
    // A wrapped label in a centred column is otherwise given the height of its unwrapped line.
    explain->setMinimumHeight(explain->heightForWidth(340));
    emptyColumn->addWidget(explain, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(4);
    auto* emptyNew = new QPushButton(tr("New Note"), emptyPage);
    // It says what the page around it says, which no Tab reaches.
    emptyNew->setAccessibleDescription(explain->text());
    emptyNew->setDefault(true);
    // Filled by a style sheet, as given: the style lightens a button's own fill, and the ink is
    // chosen for the fill.
    const QColor fill = ViewStyle::accent(this);
    emptyNew->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px; "
                       "padding: 5px 16px; } QPushButton:pressed { background: %3; }")
            .arg(fill.name(), Talv::solidInk(fill).name(), fill.darker(115).name()));
    emptyColumn->addWidget(emptyNew, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_detail->addWidget(emptyPage);
    // Letters typed on the empty state start a note and land in it, whichever stop has the focus.
    for (QWidget* stop :
         {static_cast<QWidget*>(newButton), static_cast<QWidget*>(m_list), static_cast<QWidget*>(emptyNew)})
        stop->installEventFilter(this);

    split->addWidget(sidebar);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    split->setSizes({220, 460});

    connect(newButton, &QToolButton::clicked, this, &ScratchpadView::newNote);
    connect(emptyNew, &QPushButton::clicked, this, &ScratchpadView::newNote);
    connect(m_copy, &QPushButton::clicked, this, &ScratchpadView::copy);
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (m_selection) remove(*m_selection);
    });
    // The empty page's prominent "New Note" takes Return, as a default button does.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* pressNew =
            new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        // Enabled only while the empty page shows. With the editor open, an active shortcut would
        // take Return before the editor could make a new line of it.
        pressNew->setEnabled(false);
        connect(m_detail, &QStackedWidget::currentChanged, pressNew, [pressNew, emptyPage, this] {
            pressNew->setEnabled(m_detail->currentWidget() == emptyPage);
        });
        // currentChanged reports later switches only, so the state for the page showing now is set
        // by hand.
        pressNew->setEnabled(m_detail->currentWidget() == emptyPage);
        connect(pressNew, &QShortcut::activated, emptyNew, &QPushButton::click);
    }
    auto* newShortcut = new QShortcut(QKeySequence::New, this);
    connect(newShortcut, &QShortcut::activated, this, &ScratchpadView::newNote);
    auto* copyShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    connect(copyShortcut, &QShortcut::activated, this, [this] {
        // On the empty page there is no note, and copying would replace the clipboard with an
        // empty text.
        if (showsEditor()) copy();
    });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The item is null when the list loses its current row; the open note then stays as it is.
        if (item) select(item->data(idRole).toUuid());
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_list->itemAt(at);
        if (!item) return;
        // The id is copied before the menu opens. The menu runs its own event loop, and a
        // dictation filed meanwhile rebuilds the list and deletes `item`.
        const QUuid id = item->data(idRole).toUuid();
        QMenu menu(this);
        QAction* remove = menu.addAction(tr("Delete"));
        connect(remove, &QAction::triggered, this, [this, id] { this->remove(id); });
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ScratchpadView::draftChanged);
    connect(&m_store, &ScratchpadStore::notesChanged, this, &ScratchpadView::storeChanged);

    const QList<ScratchNote> notes = m_store.notes();
    // Gives storeChanged() a date to compare with. Without it, the first edit to an older note
    // would look like new text at the top and move the editor away from it.
    if (!notes.isEmpty()) m_newestUpdated = notes.first().updated;
    rebuildList();
    // Nothing is selected yet, so this turns to the empty page, and the page change enables the
    // Return shortcuts connected above. showEvent() picks the first note.
    showSelected();
}

QString ScratchpadView::draft() const {
    return m_editor->toPlainText();
}

bool ScratchpadView::showsEditor() const {
    return m_detail->currentIndex() == 0;
}

void ScratchpadView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only when nothing is selected, so hiding and showing the view again keeps the note that was
    // open.
    if (!m_selection && !m_store.notes().isEmpty()) select(m_store.notes().first().id);
}

bool ScratchpadView::eventFilter(QObject* watched, QEvent* event) {
    // Acts only on the empty page; once the editor shows, the watched widgets handle their keys as
    // usual.
    if (event->type() != QEvent::KeyPress || showsEditor()) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Space stays the button's press; shortcuts and keys that type nothing keep their meaning.
    const bool types = !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
                       !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!types) return QWidget::eventFilter(watched, event);
    newNote();
    // newNote() has already turned to the editor, so the same key press is handed to it and the
    // first letter isn't lost. Returning true keeps the widget that had the focus from acting on
    // the letter as well.
    QCoreApplication::sendEvent(m_editor, key);
    return true;
}

void ScratchpadView::select(const std::optional<QUuid>& id) {
    // Choosing the open note again changes nothing.
    if (id == m_selection) return;
    m_selection = id;
    showSelected();
}

void ScratchpadView::showSelected() {
    const QList<ScratchNote> notes = m_store.notes();
    const auto it = std::find_if(notes.cbegin(), notes.cend(),
                                 [&](const ScratchNote& n) { return m_selection && n.id == *m_selection; });
    // False both when nothing is selected and when the selected id is no longer in the store;
    // either way the empty page shows with a cleared editor.
    const bool found = it != notes.cend();
    m_detail->setCurrentIndex(found ? 0 : 1);
    const QString text = found ? it->text : QString();
    // Setting the text moves the caret to the start and clears the undo history. Typed text comes
    // back from the store equal to the draft, so this check is what lets the user go on typing
    // undisturbed.
    if (draft() != text) {
        // setPlainText() emits textChanged at once; the flag makes draftChanged() ignore it, so
        // that loading a note isn't stored as an edit.
        m_settingDraft = true;
        m_editor->setPlainText(text);
        m_settingDraft = false;
    }
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        if (m_selection && item->data(idRole).toUuid() == *m_selection) {
            // Marking the row would otherwise emit currentItemChanged and call select() from
            // inside this method.
            const QSignalBlocker block(m_list);
            m_list->setCurrentItem(item);
        }
    }
    if (!found) {
        const QSignalBlocker block(m_list);
        m_list->clearSelection();
    }
}

void ScratchpadView::rebuildList() {
    // Clearing and refilling moves the current row several times. Unblocked, those signals would
    // reach select() and could open another note halfway through.
    const QSignalBlocker block(m_list);
    m_list->clear();
    // Read once, so that the ages in all rows are measured from the same moment.
    const QDateTime now = m_store.now();
    for (const ScratchNote& note : m_store.notes()) {
        auto* item = new QListWidgetItem(note.title(), m_list);
        item->setData(idRole, note.id);
        item->setData(timeRole, relativeTime(note.updated, now));
        if (m_selection && note.id == *m_selection) m_list->setCurrentItem(item);
    }
}

void ScratchpadView::storeChanged() {
    rebuildList();
    const QList<ScratchNote> notes = m_store.notes();
    const std::optional<QDateTime> newest =
        notes.isEmpty() ? std::nullopt : std::optional(notes.first().updated);
    // Tells text arriving at the top from edits further down. With A changed at 10:00 above B,
    // typing in B at 10:05 leaves the first date at 10:00 and B stays open; a capture at 10:06
    // starts a new first note, and the editor moves to it.
    if (newest != m_newestUpdated) {
        m_newestUpdated = newest;
        // Text filed at the top (a capture, a new note) takes the editor, even from an older note.
        if (notes.isEmpty())
            m_selection.reset();
        else
            m_selection = notes.first().id;
    }
    showSelected();
}

void ScratchpadView::draftChanged() {
    if (m_settingDraft || !m_selection) return;
    // The store answers before this call returns: update() emits notesChanged, which rebuilds the
    // list with the new title and age. The save itself waits out the debounce.
    m_store.update(*m_selection, draft());
}

void ScratchpadView::newNote() {
    const QDateTime now = m_store.now();
    const ScratchNote note{QUuid::createUuid(), now, now, QString()};
    QList<ScratchNote> notes = m_store.notes();
    notes.prepend(note);
    // Set before setNotes(), which emits notesChanged straight away: the list rebuilt during that
    // call then already marks the new note as current.
    m_selection = note.id;
    m_store.setNotes(notes);
    // setNotes() doesn't save by itself, and persist() copies the list the store holds, so it has
    // to come second.
    m_store.persist(false);
    showSelected();
    m_editor->setFocus();
}

void ScratchpadView::copy() {
    QGuiApplication::clipboard()->setText(draft());
    setCopied(true);
    // After 1.5 seconds the button reads "Copy" again. The QPointer covers a view closed before
    // then.
    m_schedule(1500, [self = QPointer<ScratchpadView>(this)] {
        if (self) self->setCopied(false);
    });
}

void ScratchpadView::setCopied(bool copied) {
    m_copied = copied;
    m_copy->setText(copied ? tr("Copied") : tr("Copy"));
}

void ScratchpadView::remove(const QUuid& id) {
    QList<ScratchNote> notes = m_store.notes();
    notes.removeIf([&](const ScratchNote& n) { return n.id == id; });
    // `id` may refer to the value inside m_selection, as it does for the Delete button, so it must
    // not be read after the selection changes below. If the open note is deleted, the first
    // remaining one opens, or the empty page when none is left.
    if (m_selection == id) {
        if (notes.isEmpty())
            m_selection.reset();
        else
            m_selection = notes.first().id;
    }
    m_store.setNotes(notes);
    m_store.persist(false);
    showSelected();
}

} // namespace talvoren
