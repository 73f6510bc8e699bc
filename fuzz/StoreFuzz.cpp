// Every file the app keeps in its own folders, as a crash, a full disk or another program may
// leave it: each store reads it the way the app does at launch.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "commitments/AgentInbox.h"
#include "commitments/Commitments.h"
#include "dictation/FailedStore.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/linux/IniPreferences.h"
#include "settings/Diagnostics.h"
#include "settings/HistoryStore.h"
#include "shell/ScratchpadStore.h"

#include <QCryptographicHash>

using namespace talvoren;

namespace {

// A fixed time instead of the clock, so that the same input always gives the same run. It dates
// the record below and is handed to FailedStore::load.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-05T14:30:00Z"), Qt::ISODate);

// The folder with the input planted at `file` below it.
QString planted(const QString& file, const std::uint8_t* data, std::size_t size) {
    // The root is returned so that a target can point its store at it or plant a second file
    // beside the first.
    const QString root = fuzz::freshFolder();
    fuzz::plant(root + QLatin1Char('/') + file, fuzz::bytes(data, size));
    return root;
}

QByteArray failedRecord(const QByteArray& wav) {
    // The date is in seconds counted from 978,307,200 seconds after the Unix epoch: 1,772,721,000
    // for `now`, so 794413800 is written. Format 'f' with no decimals keeps every digit, where the
    // default would round to an exponent form.
    const double reference = double(now.toMSecsSinceEpoch()) / 1000.0 - 978'307'200.0;
    return QByteArrayLiteral(R"({"appName":"Notes","bundleID":"notes","mode":"dictation","date":)") +
           QByteArray::number(reference, 'f', 0) + R"(,"audioSHA256":")" +
           QCryptographicHash::hash(wav, QCryptographicHash::Sha256).toHex() + "\"}";
}

} // namespace

// The answer is dropped, as in the other targets here: nothing is compared, and a run fails only
// when reading the input breaks it.
TALVOREN_FUZZ_TARGET(store_history) {
    const QString root = planted(QStringLiteral("history.json"), data, size);
    (void)HistoryStore(root).items();
    return 0;
}

TALVOREN_FUZZ_TARGET(store_meeting) {
    const QString root = planted(QStringLiteral("Meetings/2026-03-05T14-30-00Z/meeting.json"), data, size);
    // Each meeting that was read is also written out as JSON, so values accepted by the reader go
    // through the writer too.
    for (const Meeting& meeting : MeetingStore(root + QStringLiteral("/Meetings")).meetings())
        (void)meeting.toJson();
    return 0;
}

TALVOREN_FUZZ_TARGET(store_voices) {
    const QString root = planted(QStringLiteral("voices.json"), data, size);
    (void)VoiceStore(root + QStringLiteral("/voices.json")).book();
    return 0;
}

TALVOREN_FUZZ_TARGET(store_scratchpad) {
    const QString root = planted(QStringLiteral("Scratchpad.json"), data, size);
    (void)ScratchpadStore(root).notes();
    return 0;
}

TALVOREN_FUZZ_TARGET(store_commitments) {
    // Two readers parse the same file, each on its own, so one input exercises both.
    const QString root = planted(QStringLiteral("commitments.json"), data, size);
    (void)Commitments::current({}, root + QStringLiteral("/commitments.json"));
    (void)AgentInbox::load(root + QStringLiteral("/commitments.json"));
    return 0;
}

TALVOREN_FUZZ_TARGET(store_trace_log) {
    const QString root = planted(QStringLiteral("logs/dictations.jsonl"), data, size);
    (void)Diagnostics::recent(root + QStringLiteral("/logs"), 10);
    return 0;
}

TALVOREN_FUZZ_TARGET(store_settings) {
    const QString root = planted(QStringLiteral("Talvoren.conf"), data, size);
    IniPreferences prefs(root + QStringLiteral("/Talvoren.conf"));
    // Listing the keys does not ask for their values, so each is fetched as well.
    for (const QString& key : prefs.allKeys())
        (void)prefs.value(key);
    return 0;
}

TALVOREN_FUZZ_TARGET(store_failed_record) {
    const QString root = planted(QStringLiteral("Failed/last.json"), data, size);
    // Proper audio of 1600 samples lies beside the record, which leaves the record as the only
    // damaged part.
    fuzz::plant(root + QStringLiteral("/Failed/last.wav"), AudioRecorder::wav(Samples(1600, 0.1f)));
    (void)FailedStore::load(root + QStringLiteral("/Failed"), now);
    return 0;
}

// The failed take's audio with a record that matches it, so the decoder reads every input.
TALVOREN_FUZZ_TARGET(store_failed_audio) {
    const QByteArray wav = fuzz::bytes(data, size);
    const QString root = planted(QStringLiteral("Failed/last.wav"), data, size);
    // The digest is of the same bytes as the planted audio, an empty input included. The record
    // goes into the root already made, since calling planted again would ask for another folder.
    fuzz::plant(root + QStringLiteral("/Failed/last.json"), failedRecord(wav));
    (void)FailedStore::load(root + QStringLiteral("/Failed"), now);
    return 0;
}
