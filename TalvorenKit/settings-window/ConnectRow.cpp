#include "settings-window/ConnectRow.h"

#include "settings-window/SettingsForm.h"
#include "ui/ModelBadge.h"
#include "ui/ViewStyle.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace talvoren {

ConnectRow::ConnectRow(const QString& name, const QString& path, const QString& note, McpClientConfig config,
                       QWidget* parent)
    : QWidget(parent), m_name(name), m_path(path), m_note(note), m_config(std::move(config)) {
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    // Room for the focus ring, which lives in this box and would be cut at its edge.
    line->setContentsMargins(3, 3, 3, 3);
    line->setSpacing(8);
    auto* state = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Connected"),
                                  ViewStyle::body(), content);
    state->setColor(ViewStyle::green());
    state->setObjectName(QStringLiteral("connected"));
    m_state = state;
    line->addWidget(m_state);
    m_button = new QPushButton(content);
    line->addWidget(m_button);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);
    box->addWidget(SettingsKit::labeledRow(name, content));
    // A failure is shown in the row itself, not only in a tooltip nobody hovers.
    m_errorLabel = SettingsKit::errorCaption();
    m_errorLabel->setObjectName(QStringLiteral("error"));
    box->addWidget(m_errorLabel);
    connect(m_button, &QPushButton::clicked, this, &ConnectRow::press);
    refresh();
}

void ConnectRow::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

void ConnectRow::refresh() {
    m_connected = m_config.isConnected && m_config.isConnected(m_path);
    // A file that cannot be read is no file without the app in it: the row says so before any
    // press, rather than offering Connect as if all were well.
    const QString problem = m_config.readProblem ? m_config.readProblem(m_path) : QString();
    m_readError = problem.isEmpty()
                      ? QString()
                      : QStringLiteral("Couldn't read %1: %2").arg(QFileInfo(m_path).fileName(), problem);
    update();
}

void ConnectRow::press() {
    if (m_busy) return;
    m_busy = true;
    m_error.clear();
    // The work holds its own copies: the row may close before it ends.
    auto* done = new QFutureWatcher<QString>(this);
    connect(done, &QFutureWatcher<QString>::finished, this, [this, done] {
        m_busy = false;
        m_error = done->result();
        done->deleteLater();
        refresh();
    });
    done->setFuture(QtConcurrent::run(
        [operation = m_connected ? m_config.disconnect : m_config.connect, path = m_path]() -> QString {
            try {
                if (operation) operation(path);
            } catch (const std::exception& e) {
                return QStringLiteral("Couldn't update %1: %2")
                    .arg(QFileInfo(path).fileName(), QString::fromUtf8(e.what()));
            }
            return {};
        }));
}

void ConnectRow::update() {
    m_state->setVisible(m_connected);
    m_button->setText(m_connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    // Two rows have the same button: its name says which program it connects.
    m_button->setAccessibleName(m_button->text() + QLatin1Char(' ') + m_name);
    setToolTip(error().isEmpty() ? m_note : error());
    SettingsForm::showError(m_errorLabel, error());
}

} // namespace talvoren
