/*
 * Shows code sync as three stacked pages: off, entering a code, and on. ShareSync holds the code
 * and the progress of syncing; the row itself keeps only whether a code is being entered, whether
 * it is revealed, and the last entry error. User actions change one or the other and then call
 * refresh(), which also runs on ShareSync's changed signal and derives the whole display again.
 */
#include "settings-window/ShareSyncRow.h"

#include "platform/Clipboard.h"
#include "settings-window/SettingsForm.h"
#include "ui/RelativeTime.h"
#include "ui/ViewStyle.h"
#include "ui/WrappingLabel.h"
#include "web/ShareSync.h"
#include "web/SyncCrypto.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyleOptionMenuItem>
#include <QVBoxLayout>

namespace talvoren {

namespace {

QFont monospaced() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    return font;
}

// A menu whose actions marked "destructive" read in red, as a choice that deletes should.
class ChoicesMenu final : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        // Disabled entries keep the style's own greyed colour. For the others, the three text
        // roles are set together, since styles differ in the role they draw menu text with.
        if (!action->property("destructive").toBool() || !action->isEnabled()) return;
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            option->palette.setColor(role, ViewStyle::readable(this, ViewStyle::red()));
    }
};

// Puts the items in a row without margins. `stretchAfter` is the zero-based index of the item
// followed by the free space: with two items, 0 pushes them apart and 1 packs both to the left.
// The default of -1 matches no item, so no stretch is added.
QWidget* line(QWidget* parent, std::initializer_list<QWidget*> items, int stretchAfter = -1) {
    auto* row = new QWidget(parent);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    int i = 0;
    for (QWidget* item : items) {
        box->addWidget(item);
        if (i++ == stretchAfter) box->addStretch(1);
    }
    return row;
}

} // namespace

QString ShareSyncRow::masked(const QString& code) {
    // A code ending in "WXYZ" reads "••••-••••-••••-WXYZ". The bullets are fixed text, so they say
    // nothing about the code's real length, and a code of four characters or fewer would appear in
    // full.
    return QStringLiteral("••••-••••-••••-") + code.right(4);
}

std::pair<QString, bool> ShareSyncRow::status(const std::optional<QString>& lastError, bool busy,
                                              bool erasing, const std::optional<QDateTime>& lastSynced,
                                              const QDateTime& now) {
    // The order of these tests decides which state wins. Deletion hides an older error, and an
    // error stays visible while a new attempt is busy: with lastError set and busy true, the
    // result is the error text and true. "Waiting…" is left for the time before the first
    // successful sync.
    if (erasing) return {QStringLiteral("Deleting the synced copy…"), false};
    if (lastError) return {*lastError, true};
    if (busy) return {QStringLiteral("Syncing…"), false};
    if (!lastSynced) return {QStringLiteral("Waiting…"), false};
    return {QStringLiteral("Synced ") + relativeTime(*lastSynced, now), false};
}

ShareSyncRow::ShareSyncRow(ShareSync& sync, Clipboard& clipboard, QWidget* parent)
    : QWidget(parent), m_sync(sync), m_clipboard(clipboard) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    box->addWidget(m_pages);

    // Off.
    auto* off = new QWidget;
    m_turnOnButton = new QPushButton(QStringLiteral("Turn on sync"));
    m_haveCode = new QPushButton(QStringLiteral("I have a code"));
    auto* offBox = new QVBoxLayout(off);
    offBox->setContentsMargins(0, 0, 0, 0);
    offBox->addWidget(line(off, {m_turnOnButton, m_haveCode}, 1));
    // A stored code the keyring has not given yet: nothing may write over it meanwhile.
    m_readNote = SettingsKit::note(QString());
    m_readNote->setObjectName(QStringLiteral("readNote"));
    m_readAgain = new QPushButton(QStringLiteral("Try again"));
    m_readAgain->setObjectName(QStringLiteral("readAgain"));
    auto* readLine = new QWidget(off);
    auto* readBox = new QHBoxLayout(readLine);
    readBox->setContentsMargins(0, 0, 0, 0);
    readBox->setSpacing(8);
    readBox->addWidget(m_readNote, 1);
    readBox->addWidget(m_readAgain, 0, Qt::AlignTop);
    offBox->addWidget(readLine);
    m_eraseNote = SettingsKit::note(QString());
    m_eraseNote->setObjectName(QStringLiteral("eraseNote"));
    offBox->addWidget(m_eraseNote);
    offBox->addStretch(1);
    connect(m_turnOnButton, &QPushButton::clicked, this, &ShareSyncRow::turnOn);
    connect(m_haveCode, &QPushButton::clicked, this, &ShareSyncRow::enterCode);
    connect(m_readAgain, &QPushButton::clicked, &m_sync, &ShareSync::readAgain);
    // The pages are added in the order of the Layout enumerators, because refresh() uses the
    // enumerator's value as the page index: off is 0, entering 1, on 2. A new page needs its
    // enumerator at the same position.
    m_pages->addWidget(off);

    // Entering.
    auto* entering = new QWidget;
    auto* enteringBox = new QVBoxLayout(entering);
    enteringBox->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit;
    m_field->setPlaceholderText(QStringLiteral("XXXX-XXXX-XXXX-XXXX"));
    m_field->setFont(monospaced());
    m_field->setMinimumWidth(220);
    m_field->setAccessibleName(QStringLiteral("Code from your other device"));
    m_connect = new QPushButton(QStringLiteral("Connect"));
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"));
    enteringBox->addWidget(SettingsKit::labeledRow(QStringLiteral("Code from your other device"),
                                                   line(entering, {m_field, m_connect, cancelButton})));
    m_fieldError = SettingsKit::errorCaption();
    enteringBox->addWidget(m_fieldError);
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_connect->setEnabled(!text.isEmpty()); });
    // Return submits even while Connect is disabled, so an empty field gets its message.
    connect(m_field, &QLineEdit::returnPressed, this, &ShareSyncRow::connectCode);
    connect(m_connect, &QPushButton::clicked, this, &ShareSyncRow::connectCode);
    connect(cancelButton, &QPushButton::clicked, this, &ShareSyncRow::cancel);
    // The field starts empty and has sent no textChanged yet, so the button's first state is set
    // by hand.
    m_connect->setEnabled(false);
    m_pages->addWidget(entering);

    // On.
    auto* on = new QWidget;
    auto* onBox = new QVBoxLayout(on);
    onBox->setContentsMargins(0, 0, 0, 0);
    onBox->setSpacing(8);
    m_code = new QLabel;
    m_code->setFont(monospaced());
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Reserves room for a full code in the label's font, so the buttons beside it keep their place
    // when the text switches between bullets and characters. The font has to be set before this
    // measurement.
    m_code->setMinimumWidth(m_code->fontMetrics().horizontalAdvance(QStringLiteral("XXXX-XXXX-XXXX-XXXX")) +
                            4);
    m_reveal = new QPushButton;
    auto* copyButton = new QPushButton(QStringLiteral("Copy"));
    onBox->addWidget(
        SettingsKit::labeledRow(QStringLiteral("Your code"), line(on, {m_code, m_reveal, copyButton})));
    m_status = new WrappingLabel(nullptr);
    // Errors run to two lines at most; the usual texts fit on one.
    m_status->setMaxLines(2);
    m_status->setObjectName(QStringLiteral("syncStatus"));
    m_status->setMinimumWidth(220);
    m_status->setMaximumWidth(340);
    m_syncNow = new QPushButton(QStringLiteral("Sync now"));
    onBox->addWidget(SettingsKit::labeledRow(QStringLiteral("Status"), line(on, {m_status, m_syncNow})));
    m_notKept = SettingsKit::note(QStringLiteral(
        "No keyring on this computer, so the code is kept only until Talvoren quits. Write it down."));
    m_notKept->setObjectName(QStringLiteral("codeNotKept"));
    onBox->addWidget(m_notKept);
    // A push button keeps room for its menu mark beside the text; a tool button draws it over.
    m_turnOff = new QPushButton(QStringLiteral("Turn off"));
    m_turnOff->setObjectName(QStringLiteral("turnOff"));
    // The button is the menu's parent and thereby owns it; setMenu() does not take ownership.
    auto* menu = new ChoicesMenu(m_turnOff);
    menu->addAction(QStringLiteral("Turn off on this computer"), this, [this] { turnOff(false); });
    menu->addAction(QStringLiteral("Turn off and delete the synced copy"), this, [this] { turnOff(true); })
        ->setProperty("destructive", true);
    m_turnOff->setMenu(menu);
    QLabel* hint = SettingsKit::note(QStringLiteral(
        "On another device, open Talvoren's settings, choose “I have a code” and type this code."));
    onBox->addWidget(line(on, {hint, m_turnOff}, 0));
    connect(m_reveal, &QPushButton::clicked, this, &ShareSyncRow::toggleReveal);
    connect(copyButton, &QPushButton::clicked, this, &ShareSyncRow::copy);
    // Goes straight to ShareSync without a refresh() here; the row learns of the outcome through
    // the changed signal.
    connect(m_syncNow, &QPushButton::clicked, &m_sync, &ShareSync::syncNow);
    m_pages->addWidget(on);

    connect(&m_sync, &ShareSync::changed, this, &ShareSyncRow::refresh);
    refresh();
}

ShareSyncRow::Layout ShareSyncRow::layout() const {
    // A code outranks m_entering, so the on page appears as soon as ShareSync has one, even if the
    // entry flag has not been cleared yet.
    if (!m_sync.code().isEmpty()) return Layout::on;
    return m_entering ? Layout::entering : Layout::off;
}

// Sets each changing part of all three pages from the current state, not just the visible page, so
// it can be called at any time and repeatedly. It must not change ShareSync itself, whose changed
// signal leads back here.
void ShareSyncRow::refresh() {
    const Layout shown = layout();
    m_pages->setCurrentIndex(int(shown));
    // Each page takes only its own height.
    for (int i = 0; i < m_pages->count(); ++i)
        m_pages->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                          i == int(shown) ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    const QString code = m_sync.code();
    m_code->setText(m_revealed ? SyncCrypto::pretty(code) : masked(code));
    m_reveal->setText(m_revealed ? QStringLiteral("Hide") : QStringLiteral("Show"));
    const auto [text, failed] = status(m_sync.lastError(), m_sync.busy(), m_sync.erasing(),
                                       m_sync.lastSynced(), QDateTime::currentDateTime());
    m_status->setWholeText(text);
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText, failed ? ViewStyle::red() : ViewStyle::secondary(this));
    m_status->setPalette(p);
    m_turnOff->setEnabled(!m_sync.erasing());
    m_eraseNote->setText(eraseText());
    m_eraseNote->setVisible(!m_eraseNote->text().isEmpty());
    QPalette notePalette = m_eraseNote->palette();
    // Follows the choice made in eraseText(): while deletion runs, the note shows progress and
    // stays grey even if an older error is still stored; otherwise a stored error is what it
    // shows, in red.
    notePalette.setColor(QPalette::WindowText, m_sync.lastError() && !m_sync.erasing()
                                                   ? ViewStyle::red()
                                                   : ViewStyle::secondary(this));
    m_eraseNote->setPalette(notePalette);
    m_notKept->setVisible(!code.isEmpty() && !m_sync.codeKeptSecurely());
    const std::optional<QString> unread = m_sync.codeProblem();
    m_readNote->setText(readText());
    m_readNote->setVisible(!m_readNote->text().isEmpty());
    SettingsKit::setTextColor(m_readNote, unread ? ViewStyle::red() : ViewStyle::secondary(this));
    // Offered only for a reported problem. While the keyring is merely being waited for, the note
    // is visible but there is nothing to try again.
    m_readAgain->setVisible(unread.has_value());
    // Heard with the button, which is what the focus reaches.
    m_readAgain->setAccessibleDescription(m_readNote->text());
    // A non-empty note means that the stored code is still unread, so both ways of setting a code
    // are closed until the text is gone. The note's text is therefore a condition as well as a
    // message: a new text in readText() would also disable these buttons.
    m_turnOnButton->setEnabled(m_readNote->text().isEmpty());
    m_haveCode->setEnabled(m_readNote->text().isEmpty());
    m_syncNow->setEnabled(!m_sync.erasing());
    SettingsForm::showError(m_fieldError, m_error.value_or(QString()));
}

// An empty result from ShareSync means success, and the new code is then shown unmasked.
void ShareSyncRow::turnOn() {
    // Refused only while a stored code has not been read, which the page says already.
    if (!m_sync.turnOn(std::nullopt)) m_revealed = true;
    refresh();
}

void ShareSyncRow::enterCode() {
    m_entering = true;
    // Switches the page first, so that the field is on the visible page when it receives the
    // focus.
    refresh();
    m_field->setFocus();
}

void ShareSyncRow::connectCode() {
    // The result is a message on failure and empty on success, so the assignment also clears the
    // error of an earlier attempt. After a failure the page and the typed text stay, ready to be
    // corrected.
    m_error = m_sync.turnOn(m_field->text());
    if (!m_error) {
        m_entering = false;
        m_field->clear();
    }
    refresh();
}

void ShareSyncRow::cancel() {
    m_entering = false;
    m_field->clear();
    // enterCode() does not clear the error, so without this the old message would greet the user
    // the next time the page opens.
    m_error.reset();
    refresh();
}

void ShareSyncRow::toggleReveal() {
    m_revealed = !m_revealed;
    refresh();
}

// Takes the code from ShareSync and not from the label, so the full code is copied even while the
// row shows bullets.
void ShareSyncRow::copy() {
    // Marked secret, so clipboard managers keep the code out of their history.
    m_clipboard.writeText(SyncCrypto::pretty(m_sync.code()), true);
}

void ShareSyncRow::turnOff(bool erase) {
    if (erase)
        m_sync.turnOffAndErase();
    else
        m_sync.turnOff(false);
    refresh();
}

QString ShareSyncRow::shownCode() const {
    return m_code->text();
}

QString ShareSyncRow::eraseText() const {
    // Speaks only when no code is set. With a code the on page is showing, and its status line
    // reports deletion and errors instead.
    if (!m_sync.erasePending() || !m_sync.code().isEmpty()) return {};
    if (m_sync.erasing()) return QStringLiteral("Deleting the synced copy…");
    return m_sync.lastError().value_or(
        QStringLiteral("The synced copy will be deleted when Talvoren next reaches the service."));
}

QString ShareSyncRow::readText() const {
    // Waiting is tested before the problem, so during a new read the note says that it is waiting,
    // even if an earlier problem is still reported.
    if (!m_sync.code().isEmpty()) return {};
    if (m_sync.codeReading()) return QStringLiteral("Waiting for the keyring…");
    return m_sync.codeProblem().value_or(QString());
}

QString ShareSyncRow::statusText() const {
    return m_status->wholeText();
}

bool ShareSyncRow::canSyncNow() const {
    return m_syncNow->isEnabled();
}

QString ShareSyncRow::error() const {
    return m_error.value_or(QString());
}

} // namespace talvoren
