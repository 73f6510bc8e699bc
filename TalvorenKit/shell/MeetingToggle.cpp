#include "shell/MeetingToggle.h"

#include "meetings/MeetingController.h"
#include "meetings/MeetingProcessor.h"
#include "meetings/MeetingRecorder.h"
#include "meetings/MeetingSettings.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/Folders.h"
#include "platform/UserNotifications.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QUuid>
#include <QtConcurrent>

namespace talvoren {

MeetingToggle::MeetingToggle(AppSettings* settings, MeetingStore* store, QObject* parent)
    : QObject(parent), m_settings(settings ? settings : &AppSettings::shared()),
      m_store(store ? store : &MeetingStore::shared()) {
    makeRecording = [this] {
        m_recorder = std::make_unique<MeetingRecorder>();
        MeetingRecorder* recorder = m_recorder.get();
        const QString mic = m_settings->inputDeviceUID();
        return Recording{[recorder, mic](const QString& folder) { return recorder->start(folder, mic); },
                         [recorder] {
                             const MeetingRecorder::Stopped s = recorder->stop();
                             return std::pair{s.micHasAudio, s.systemHasAudio};
                         },
                         [recorder] { return recorder->startedAt(); },
                         [recorder] { return recorder->sources(); }};
    };
    process = [this](const QString& id, bool mic, bool system) {
        const MeetingProcessor::Context context{*m_store, VoiceStore::shared(), &UserNotifications::system(),
                                                MeetingSettings::from(*m_settings)};
        (void)QtConcurrent::run(
            [id, mic, system, context] { MeetingProcessor::process(id, mic, system, context); });
    };
}

MeetingToggle::~MeetingToggle() = default;

void MeetingToggle::useController(MeetingController& controller) {
    m_controller = &controller;
    connect(&controller, &MeetingController::currentChanged, this, &MeetingToggle::changed);
}

bool MeetingToggle::isRecording() const {
    if (m_controller) return m_controller->isRecording();
    return m_recording.has_value();
}

std::optional<QDateTime> MeetingToggle::startedAt() const {
    if (m_controller) return m_controller->startedAt();
    if (!m_recording) return std::nullopt;
    const QDateTime at = m_recording->startedAt();
    if (!at.isValid()) return std::nullopt;
    return at;
}

QStringList MeetingToggle::sources() const {
    if (m_controller) return m_controller->status().sources;
    return m_recording ? m_recording->sources() : QStringList();
}

std::optional<QString> MeetingToggle::start() {
    if (m_controller) return m_controller->start();
    if (m_recording) return std::nullopt;
    Meeting meeting;
    meeting.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    meeting.title = QStringLiteral("Meeting");
    meeting.date = QDateTime::currentDateTimeUtc();
    meeting.status = Meeting::Status::recording;
    const QString folder = m_store->folder(meeting.id);
    if (folder.isEmpty() || !Folders::ensurePrivateDir(folder))
        return QStringLiteral("Couldn't start recording");
    Recording recording = makeRecording();
    try {
        if (!recording.start(folder)) return QStringLiteral("Couldn't start recording");
    } catch (const std::exception& error) {
        QDir(folder).removeRecursively();
        return QString::fromUtf8(error.what());
    }
    m_store->currentRecording = [id = meeting.id] { return std::optional<QString>(id); };
    m_store->save(meeting);
    m_id = meeting.id;
    m_recording = std::move(recording);
    Q_EMIT changed();
    return std::nullopt;
}

void MeetingToggle::stop() {
    if (m_controller) {
        (void)m_controller->stop();
        return;
    }
    if (!m_recording) return;
    Recording recording = std::move(*m_recording);
    m_recording.reset();
    const QDateTime started = recording.startedAt();
    const auto [mic, system] = recording.stop();
    m_store->currentRecording = nullptr;
    if (std::optional<Meeting> meeting = m_store->meeting(m_id)) {
        if (started.isValid()) meeting->duration = started.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
        meeting->status = Meeting::Status::processing;
        m_store->save(*meeting);
        process(m_id, mic, system);
    }
    Q_EMIT changed();
}

} // namespace talvoren
