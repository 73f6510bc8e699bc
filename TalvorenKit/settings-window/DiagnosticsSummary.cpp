/*
 * Shows the text that Diagnostics::summary builds from a log folder, in a selectable label above a
 * row of controls. The constructor fills the label once; after that both showEvent and the Refresh
 * button go through refresh, which reads the folder again and replaces the whole text. The folder
 * given at construction serves the text and the button that reveals the log alike.
 */
#include "settings-window/DiagnosticsSummary.h"

#include "platform/FileManager.h"
#include "settings/Diagnostics.h"
#include "ui/SettingsKit.h"
#include "ui/ViewStyle.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvoren {

DiagnosticsSummary::DiagnosticsSummary(QWidget* parent)
    : DiagnosticsSummary(Diagnostics::directory(), FileManagers::system(), parent) {}

DiagnosticsSummary::DiagnosticsSummary(QString logFolder, FileManager& fileManager, QWidget* parent)
    : QWidget(parent), m_logFolder(std::move(logFolder)), m_fileManager(fileManager) {
    setObjectName(QStringLiteral("DiagnosticsSummary"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_summary = SettingsKit::note(Diagnostics::summary(m_logFolder));
    m_summary->setObjectName(QStringLiteral("diagnosticsText"));
    // Digits keep their columns from line to line.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFont::pixelSize gives -1 for a font sized in points, so this relies on callout() being
    // sized in pixels.
    font.setPixelSize(ViewStyle::callout().pixelSize());
    m_summary->setFont(font);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_summary);

    auto* refreshButton = new QPushButton(QStringLiteral("Refresh"));
    connect(refreshButton, &QPushButton::clicked, this, &DiagnosticsSummary::refresh);
    auto* reveal = new QPushButton(QStringLiteral("Show Log in File Manager"));
    reveal->setObjectName(QStringLiteral("showLog"));
    connect(reveal, &QPushButton::clicked, this,
            [this] { Diagnostics::revealLog(m_logFolder, m_fileManager); });
    auto* privacy = new QLabel(QStringLiteral("Timings and errors only, never what you said."));
    privacy->setFont(ViewStyle::caption());
    SettingsKit::setTextColor(privacy, ViewStyle::secondary(privacy));
    layout->addWidget(SettingsKit::hRow({refreshButton, reveal, nullptr, privacy}));
}

QString DiagnosticsSummary::summary() const {
    return m_summary->text();
}

void DiagnosticsSummary::refresh() {
    m_summary->setText(Diagnostics::summary(m_logFolder));
}

void DiagnosticsSummary::showEvent(QShowEvent* event) {
    // The base handler runs first, then the text is read anew. The first showing therefore reads
    // the log a second time, after the constructor's own read.
    QWidget::showEvent(event);
    refresh();
}

} // namespace talvoren
