/*
 * Lets the user pick the folder to sync through and shows how the last sync went. A picked entry
 * becomes a stored path in choose(), where an empty path means off; refresh() goes the other way
 * and derives the entry, the status line and its text from the stored path and the sync object.
 * Signals from both the settings and the sync object lead to refresh(). Picker positions are
 * turned into tags through m_tags, so that list and the picker's items must keep the same order.
 */
#include "settings-window/SyncRow.h"

#include "settings-window/SettingsForm.h"
#include "settings/AppSettings.h"
#include "ui/RelativeTime.h"
#include "ui/ViewStyle.h"
#include "web/FolderSync.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// exec() blocks until the dialog closes. Cancelling, and accepting with nothing selected, both
// give no folder.
std::optional<QString> askForFolder(QWidget* parent) {
    QFileDialog dialog(
        parent,
        QStringLiteral("Choose a folder you share with your team (Dropbox, Google Drive, OneDrive…)."));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Share Here"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

// Used by position throughout: 0 is off, 1 is iCloud and 2 is a chosen folder.
const QStringList tags{QStringLiteral("off"), QStringLiteral("icloud"), QStringLiteral("folder")};

} // namespace

QString SyncRow::iCloudFolder(const QString& home) {
    return home + QStringLiteral("/Library/Mobile Documents/com~apple~CloudDocs/Talvoren");
}

// Paths are compared as plain strings, so the iCloud folder written with a trailing slash counts
// as “folder”.
QString SyncRow::mode(const QString& syncFolder, const QString& home) {
    if (syncFolder.isEmpty()) return tags[0];
    if (syncFolder == iCloudFolder(home)) return tags[1];
    return tags[2];
}

// An empty function falls back to the dialog above or to opening the path on the desktop. The
// settings and the sync object are held by reference and must outlive the row.
SyncRow::SyncRow(AppSettings& settings, FolderSync& sync, ChooseFolder chooseFolder, ShowFolder showFolder,
                 QWidget* parent)
    : QWidget(parent), m_settings(settings), m_sync(sync),
      m_choose(chooseFolder ? std::move(chooseFolder) : askForFolder),
      m_show(showFolder ? std::move(showFolder)
                        : [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_picker = new QComboBox;
    // This desktop has no iCloud Drive: a synced folder of the user's own choosing does the same.
    m_tags = {tags[0], tags[2]};
    // Same order as m_tags.
    m_picker->addItems({QStringLiteral("Off"), QStringLiteral("Shared folder…")});
    m_picker->setAccessibleName(QStringLiteral("Sync dictionary, snippets and styles"));
    column->addWidget(
        SettingsKit::labeledRow(QStringLiteral("Sync dictionary, snippets and styles"), m_picker));

    m_statusLine = new QWidget;
    auto* status = new QHBoxLayout(m_statusLine);
    status->setContentsMargins(0, 0, 0, 0);
    m_status = new QLabel;
    m_status->setWordWrap(true);
    m_status->setMinimumWidth(180);
    m_status->setMaximumWidth(320);
    status->addWidget(m_status);
    auto* syncNow = new QPushButton(QStringLiteral("Sync now"));
    auto* showButton = new QPushButton(QStringLiteral("Show"));
    status->addWidget(syncNow);
    status->addWidget(showButton);
    // The whole labelled line comes and goes with the mode.
    m_statusLine = SettingsKit::labeledRow(QStringLiteral("Status"), m_statusLine);
    column->addWidget(m_statusLine);

    // activated fires for the user's choice even when the entry is already current, so picking the
    // folder entry again asks for another folder. It does not fire for setCurrentIndex(), so
    // refresh() never opens the dialog.
    connect(m_picker, &QComboBox::activated, this, [this](int index) { choose(m_tags.value(index)); });
    connect(syncNow, &QPushButton::clicked, &m_sync, &FolderSync::syncNow);
    connect(showButton, &QPushButton::clicked, this, [this] { m_show(m_settings.syncFolder()); });
    connect(&m_settings, &AppSettings::syncFolderChanged, this, &SyncRow::refresh);
    connect(&m_sync, &FolderSync::changed, this, &SyncRow::refresh);
    refresh();
}

// Each tag other than “folder” clears the path, “icloud” included.
void SyncRow::choose(const QString& tag) {
    if (tag == tags[2]) {
        if (const auto folder = m_choose(this)) m_settings.setSyncFolder(FolderSync::resolved(*folder));
    } else {
        m_settings.setSyncFolder(QString());
    }
    // A cancelled panel leaves the earlier choice showing.
    refresh();
}

void SyncRow::refresh() {
    const QString folder = m_settings.syncFolder();
    QString shown = mode(folder, QDir::homePath());
    // An iCloud folder brought over from a Mac is just a folder here.
    if (!m_tags.contains(shown)) shown = tags[2];
    const int folderIndex = int(m_tags.indexOf(tags[2]));
    // The folder entry carries the chosen folder's name: “/home/me/Team/” shows “Team”.
    // cleanPath() drops the trailing slash first, since fileName() would be empty with it.
    m_picker->setItemText(folderIndex, shown == tags[2] ? QFileInfo(QDir::cleanPath(folder)).fileName()
                                                        : QStringLiteral("Shared folder…"));
    m_picker->setCurrentIndex(int(m_tags.indexOf(shown)));
    m_statusLine->setVisible(shown != tags[0]);
    QString text;
    bool failed = false;
    // An error takes precedence over the time of an earlier sync; with neither, the row is still
    // waiting.
    if (const auto error = m_sync.lastError()) {
        text = *error;
        failed = true;
    } else if (const auto when = m_sync.lastSynced()) {
        text = QStringLiteral("Synced ") + relativeTime(*when, QDateTime::currentDateTime());
    } else {
        text = QStringLiteral("Waiting…");
    }
    m_status->setText(text);
    // The colour is set on each refresh, so the red of a failure goes away once the error is gone.
    QPalette p = m_status->palette();
    p.setColor(QPalette::WindowText, failed ? ViewStyle::red() : ViewStyle::secondary(this));
    m_status->setPalette(p);
}

QString SyncRow::statusText() const {
    return m_status->text();
}

// isHidden() reflects the line's own state. isVisible() would also be false while the window is
// not yet on screen.
bool SyncRow::statusShown() const {
    return !m_statusLine->isHidden();
}

} // namespace talvoren
