/*
 * Pairs a settings switch with the model download behind it, and fills that row in for two speech
 * models. ModelRow takes what differs between models as a Model value, so the subclasses add
 * nothing else. The details under the switch are drawn from m_ready, m_progress and m_error: code
 * changes those fields and then calls refresh(), which sets the widgets from them. download() runs
 * the blocking work on a pool thread, while its progress and outcome are applied on the main
 * thread, where the widgets must be touched.
 */
#include "settings-window/ModelRows.h"

#include "settings-window/SettingsForm.h"
#include "settings/AppSettings.h"
#include "speech/IndicSpeech.h"
#include "speech/OnDeviceWhisper.h"
#include "ui/ModelBadge.h"
#include "ui/ViewStyle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>

namespace talvoren {

// Rounds down, so 100% appears only for a full 1.0: 0.996 becomes 99.6 and shows 99%. Out-of-range
// values are clamped, 1.7 to 100%. The finite test has to come first, since NaN cannot be
// converted to an int.
QString ModelRow::progressText(double fraction) {
    if (!std::isfinite(fraction)) return QStringLiteral("Downloading…");
    const int percent = int(std::floor(std::clamp(fraction, 0.0, 1.0) * 100));
    return QStringLiteral("Downloading… %1%").arg(percent);
}

// Looks beside the executable first, then in the share folder next to its directory; the first
// regular file wins. The canonical path resolves the ".." and any symbolic links.
std::optional<QString> ModelRow::creditsFile() {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {dir + QStringLiteral("/ThirdPartyNotices.txt"),
                                     dir + QStringLiteral("/../share/talvoren/ThirdPartyNotices.txt")})
        if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
    return std::nullopt;
}

// The argument is moved into m_model, so m_ready must ask m_model and not the parameter. This
// relies on m_model being declared before m_ready in the class.
ModelRow::ModelRow(AppSettings& settings, Model model, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_model(std::move(model)), m_ready(m_model.isReady()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(SettingsForm::boundSwitch(m_settings, m_model.title, m_model.description, m_model.read,
                                                m_model.write, m_model.changed));
    // The setting can also change outside this switch; following its signal keeps the details in
    // step either way.
    connect(&m_settings, m_model.changed, this, &ModelRow::refresh);

    m_details = new QWidget(this);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(6);
    auto* ready = new SymbolLabel(QStringLiteral("checkmark.circle.fill"),
                                  QStringLiteral("Downloaded and ready"), ViewStyle::caption(), m_details);
    ready->setColor(ViewStyle::green());
    ready->setObjectName(QStringLiteral("ready"));
    m_readyLabel = ready;
    details->addWidget(m_readyLabel, 0, Qt::AlignLeft);
    m_button = new QPushButton(m_model.buttonTitle, m_details);
    details->addWidget(m_button, 0, Qt::AlignLeft);
    m_bar = new QWidget(m_details);
    auto* barLine = new QHBoxLayout(m_bar);
    barLine->setContentsMargins(0, 0, 0, 0);
    m_progressBar = new QProgressBar(m_bar);
    // The bar counts in thousandths, so it moves in finer steps than the whole percent beside it.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_percent = new QLabel(m_bar);
    m_percent->setFont(ViewStyle::caption());
    barLine->addWidget(m_progressBar, 1);
    barLine->addWidget(m_percent);
    details->addWidget(m_bar);
    m_errorLabel = SettingsKit::errorCaption();
    details->addWidget(m_errorLabel);
    if (m_model.credits) {
        auto* credits = new QHBoxLayout;
        credits->setSpacing(4);
        QLabel* text =
            SettingsKit::note(QStringLiteral("IndicConformer by AI4Bharat, IIT Madras · MIT License"));
        text->setWordWrap(false);
        QFont f = text->font();
        f.setPixelSize(9);
        text->setFont(f);
        credits->addWidget(text);
        if (const auto file = creditsFile()) {
            QPushButton* open = SettingsForm::linkButton(QStringLiteral("Open-source credits"), m_details);
            open->setFont(f);
            // The path is copied into the handler because the optional it comes from ends with
            // this block.
            connect(open, &QPushButton::clicked, this,
                    [path = *file] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
            credits->addWidget(open);
        }
        credits->addStretch(1);
        details->addLayout(credits);
    }
    column->addWidget(m_details);
    connect(m_button, &QPushButton::clicked, this, &ModelRow::download);
    // A download that failed while no window showed it is told here, where it can be tried again.
    if (!m_ready && m_model.lastFailure)
        if (const std::optional<QString> failure = m_model.lastFailure())
            m_error = QStringLiteral("The download didn't finish: %1").arg(*failure);
    refresh();
}

// Does nothing while a download is running, as m_progress holds a value from the click until the
// finish. An earlier error is cleared first, so a retry starts with the caption hidden.
void ModelRow::download() {
    if (m_progress) return;
    m_progress = 0.0;
    m_error.reset();
    refresh();
    // The worker can outlive this row, for example when the window closes during a download. The
    // guarded pointer turns null then, and later reports are dropped.
    QPointer<ModelRow> self(this);
    // Reports come from the download's thread; each is handed to the main thread on its own.
    const auto report = [self](double fraction) {
        QMetaObject::invokeMethod(
            qApp,
            [self, fraction] {
                // A queued report can arrive after the finish has emptied m_progress; it must not
                // bring the bar back.
                if (!self || !self->m_progress) return;
                self->m_progress = fraction;
                self->refresh();
            },
            Qt::QueuedConnection);
    };
    // The watcher is a child of the row, so if the row goes away the handler below is never called
    // on it.
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const std::optional<QString> failure = watcher->result();
        watcher->deleteLater();
        // A normal return is not taken as proof: readiness is asked again, and if the model is
        // still not ready the button comes back.
        if (failure)
            m_error = *failure;
        else
            m_ready = m_model.isReady();
        // Progress is emptied only after the outcome is stored, so this one refresh moves from the
        // bar to either the ready mark or the button with its error.
        m_progress.reset();
        refresh();
    });
    // The function is copied into the task, so the worker does not reach into a row that may be
    // gone. An exception becomes the returned text, and no text means success.
    watcher->setFuture(QtConcurrent::run([download = m_model.download, report]() -> std::optional<QString> {
        try {
            download(report);
            return std::nullopt;
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }));
}

// Derives the visibility of every detail from the current state, so it can be called after any
// change. Ready hides both the button and the bar; otherwise the bar replaces the button while
// m_progress has a value.
void ModelRow::refresh() {
    m_details->setVisible((m_settings.*m_model.read)());
    m_readyLabel->setVisible(m_ready);
    m_button->setVisible(!m_ready && !m_progress);
    m_button->setText(m_model.buttonTitle);
    m_bar->setVisible(!m_ready && m_progress.has_value());
    if (m_progress) {
        // A fraction that is not finite leaves the bar at 0 while the label drops its percent. A
        // value of 0.4267 sets the bar to 426 and the label to 42%.
        const double f = std::isfinite(*m_progress) ? std::clamp(*m_progress, 0.0, 1.0) : 0.0;
        m_progressBar->setValue(int(f * 1000));
        m_percent->setText(progressText(*m_progress));
    }
    SettingsForm::showError(m_errorLabel, m_error.value_or(QString()));
}

// Asks isHidden() and not isVisible(), which would be false for as long as the surrounding window
// is not shown. The text is empty when no download is running.
QString ModelRow::progressLabel() const {
    return m_bar->isHidden() ? QString() : m_percent->text();
}

bool ModelRow::detailsShown() const {
    return !m_details->isHidden();
}

// The size is written once and inserted into both the description and the button title. The
// functions are in the order of the fields of Model, as the values are matched by position.
ModelRow::Model WhisperRow::model() {
    const QString size = QStringLiteral("about 630 MB");
    return {QStringLiteral("Whisper on this computer (best free accuracy)"),
            QStringLiteral("The same model as the cloud engines, running on this computer: no key, works "
                           "offline, nothing leaves this computer. One-time download, %1.")
                .arg(size),
            QStringLiteral("Download Whisper (%1)").arg(size),
            &AppSettings::useOnDeviceWhisper,
            &AppSettings::setUseOnDeviceWhisper,
            &AppSettings::useOnDeviceWhisperChanged,
            [] { return OnDeviceWhisper::isDownloaded(); },
            [](const std::function<void(double)>& progress) { OnDeviceWhisper::download(progress); },
            false,
            [] { return OnDeviceWhisper::lastDownloadFailure(); }};
}

// model() can be called here because it is static: the row does not exist yet while the base's
// arguments are evaluated.
WhisperRow::WhisperRow(AppSettings& settings, QWidget* parent) : ModelRow(settings, model(), parent) {}

// Turns the credits line on and leaves lastFailure empty, so the constructor skips its question
// about an earlier failed download.
ModelRow::Model IndicRow::model() {
    const QString size = IndicSpeech::sizeLabel();
    return {QStringLiteral("Better Indian-language accuracy"),
            QStringLiteral(
                "Hindi, Bengali, Tamil, Telugu, Marathi and more are heard by AI4Bharat's IndicConformer on "
                "this computer, with far fewer wrong words. Hinglish stays as it is. One-time download, %1.")
                .arg(size),
            QStringLiteral("Download (%1)").arg(size),
            &AppSettings::indicSpeech,
            &AppSettings::setIndicSpeech,
            &AppSettings::indicSpeechChanged,
            [] { return IndicSpeech::isInstalled(); },
            [](const std::function<void(double)>& progress) { IndicSpeech::download(progress); },
            true};
}

IndicRow::IndicRow(AppSettings& settings, QWidget* parent) : ModelRow(settings, model(), parent) {}

} // namespace talvoren
