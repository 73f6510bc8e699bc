/*
 * Keeps the notes in memory and mirrors the whole list to one JSON file. A change replaces
 * m_notes, and persist() then either queues a save at once or restarts a delay that queues it
 * later. Each save carries its own copy of the list to a pool of one thread, where the shared
 * Writer encodes and writes it. Loading happens once, in the constructor, and decides whether the
 * old file must be moved aside before the first write. flush() empties both the delay and the
 * pool.
 */
#include "shell/ScratchpadStore.h"

#include "platform/DamageNotices.h"
#include "platform/Folders.h"
#include "settings/Graphemes.h"
#include "settings/IsoDate.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace talvoren {

namespace {

const QString fileName = QStringLiteral("Scratchpad.json");

class TimerSaveDelay final : public SaveDelay {
public:
    TimerSaveDelay() { m_timer.setSingleShot(true); }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        // Drops the callback of the earlier start. Without this, connections would pile up and one
        // timeout would run a save for every edit since the first.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fire));
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

bool holdsAtMost(const QString& text, int characters) {
    // Cheap for the usual short note: a text of at most n UTF-16 units has at most n characters.
    if (text.size() <= characters) return true;
    // Counts characters only as far as the limit: if the cut prefix is as long as the text,
    // nothing was cut. 4,000 units made of 2,000 two-unit characters pass a limit of 3,999 here,
    // though not the check above.
    return Graphemes::prefix(text, characters).size() == text.size();
}

// A JSON string literal, escaped as the JSON writer does it.
QByteArray jsonString(const QString& text) {
    // The writer takes arrays and objects, so the text goes in as ["a"] and the outer brackets are
    // cut off again, leaving "a" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<QString> stringMember(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

} // namespace

QString ScratchNote::title() const {
    // Only lines without a single character are skipped, so "\n\nMilk\nEggs" gives "Milk", while a
    // first line of spaces is still taken as the title.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return QStringLiteral("New note");
    return Graphemes::prefix(lines.first(), 60);
}

QByteArray ScratchNote::encode(const QList<ScratchNote>& notes) {
    // Written by hand: a JSON object would sort the members, and readers of the file expect them
    // in the order of the record.
    QByteArray out = "[";
    for (const ScratchNote& note : notes) {
        if (out.size() > 1) out += ',';
        out += "{\"id\":" + jsonString(note.id.toString(QUuid::WithoutBraces).toUpper()) +
               ",\"created\":" + jsonString(isoDateText(note.created)) +
               ",\"updated\":" + jsonString(isoDateText(note.updated)) +
               ",\"text\":" + jsonString(note.text) + "}";
    }
    return out + "]";
}

std::optional<ScratchNote> ScratchNote::fromJson(const QJsonObject& json) {
    const auto id = stringMember(json, "id");
    const auto created = stringMember(json, "created");
    const auto updated = stringMember(json, "updated");
    const auto text = stringMember(json, "text");
    if (!id || !created || !updated || !text) return std::nullopt;
    ScratchNote note;
    // Malformed text gives a null id, which is turned down below together with unreadable dates.
    note.id = QUuid::fromString(*id);
    const auto createdDate = isoDateFromText(*created);
    const auto updatedDate = isoDateFromText(*updated);
    if (note.id.isNull() || !createdDate || !updatedDate) return std::nullopt;
    note.created = createdDate->toUTC();
    note.updated = updatedDate->toUTC();
    note.text = *text;
    return note;
}

// What the writer thread owns. Only the newest save is worth writing: one queued behind a
// newer one holds an older copy and is skipped without touching the disk.
struct ScratchpadStore::Writer {
    QString url;
    std::atomic<quint64> latest{0};
    // The file on disk did not decode and could not be moved aside then; it is before anything
    // replaces it.
    bool unreadable = false;

    // Runs on the writer thread. While the unreadable file can't be moved, the save fails without
    // touching it, and the flag stays set so that the next save tries again.
    bool write(const QList<ScratchNote>& notes) {
        if (unreadable) {
            if (!Folders::setAsideUnreadable(url)) return false;
            unreadable = false;
        }
        return Folders::writePrivateFile(url, ScratchNote::encode(notes), maxFileBytes);
    }
};

ScratchpadStore::ScratchpadStore(const QString& folder, Clock now, std::unique_ptr<SaveDelay> delay,
                                 QObject* parent)
    : QObject(parent), m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_delay(delay ? std::move(delay) : std::make_unique<TimerSaveDelay>()),
      m_url(folder + QLatin1Char('/') + fileName), m_writer(std::make_shared<Writer>()),
      m_pool(std::make_unique<QThreadPool>()) {
    // One thread keeps the saves in the order they were queued; with more, two could write the
    // same file at once.
    m_pool->setMaxThreadCount(1);
    m_pool->setThreadPriority(QThread::LowPriority);
    m_writer->url = m_url;
    Folders::ensurePrivateDir(folder);
    load();
}

ScratchpadStore::~ScratchpadStore() {
    flush();
}

ScratchpadStore& ScratchpadStore::shared() {
    // Never deleted, so its destructor doesn't run at exit; the connection to aboutToQuit is what
    // writes the pending save.
    static ScratchpadStore* store = [] {
        auto* s = new ScratchpadStore(Folders::appData());
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, s, &ScratchpadStore::flush);
        return s;
    }();
    return *store;
}

QDateTime ScratchpadStore::now() const {
    return m_now();
}

void ScratchpadStore::load() {
    const Folders::SmallFile file = Folders::readSmallFile(m_url, maxFileBytes);
    if (file.status == Folders::SmallFile::Status::missing) return;
    // A file that cannot be read at all is kept like one that does not decode.
    const QJsonDocument doc = QJsonDocument::fromJson(file.data);
    QList<ScratchNote> notes;
    bool ok = doc.isArray();
    for (const QJsonValue& value : doc.array()) {
        const auto note = value.isObject() ? ScratchNote::fromJson(value.toObject()) : std::nullopt;
        // One bad note rejects the whole file, including the notes already decoded: loading the
        // rest would let the next save overwrite the bad one.
        if (!note) {
            ok = false;
            break;
        }
        notes.append(*note);
    }
    if (!ok) {
        // Set aside at once and said where it went: the notes in it are the user's.
        bool moved = false;
        DamageNotices::setAside(
            m_url, QStringLiteral("Your Scratchpad notes couldn't be read, so Scratchpad starts empty."),
            &moved);
        // Set before the first save is queued and from then on used by the writer thread alone, so
        // it needs no lock.
        m_writer->unreadable = !moved;
        return;
    }
    Folders::makeFilePrivate(m_url);
    m_notes = notes;
}

void ScratchpadStore::setNotes(const QList<ScratchNote>& notes) {
    if (notes == m_notes) return;
    m_notes = notes;
    Q_EMIT notesChanged();
}

void ScratchpadStore::capture(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    const QDateTime t = now();
    QList<ScratchNote> notes = m_notes;
    // Measured from the newest note's last change: 299 seconds later the text is merged, 300
    // seconds later it starts a new note.
    if (!notes.isEmpty() && notes.first().updated.secsTo(t) < mergeSeconds &&
        holdsAtMost(notes.first().text, mergeLimit)) {
        ScratchNote& newest = notes.first();
        // A note just created in the window is still empty and takes the text without blank lines
        // before it.
        if (!newest.text.isEmpty()) newest.text += QStringLiteral("\n\n");
        newest.text += trimmed;
        newest.updated = t;
    } else {
        notes.prepend(ScratchNote{QUuid::createUuid(), t, t, trimmed});
    }
    setNotes(notes);
    persist(false);
}

void ScratchpadStore::update(const QUuid& id, const QString& text) {
    const auto it =
        std::find_if(m_notes.cbegin(), m_notes.cend(), [&](const ScratchNote& n) { return n.id == id; });
    if (it == m_notes.cend() || it->text == text) return;
    QList<ScratchNote> notes = m_notes;
    // `it` points into m_notes, so only its index is used for the copy. The note keeps its place
    // in the list although its date changes.
    ScratchNote& note = notes[it - m_notes.cbegin()];
    note.text = text;
    note.updated = now();
    setNotes(notes);
    persist(true);
}

void ScratchpadStore::persist(bool debounced) {
    // Stopped in both cases: an immediate save already carries the edits the delay was waiting to
    // write.
    m_delay->stop();
    if (!debounced) {
        enqueue();
        return;
    }
    m_delay->start(debounce, [this] { enqueue(); });
}

void ScratchpadStore::enqueue() {
    const quint64 sequence = ++m_writer->latest;
    QPointer<ScratchpadStore> self(this);
    m_pool->start([writer = m_writer, notes = m_notes, sequence, self] {
        // If saves 4 and 5 are queued while 3 is being written, 4 finds `latest` at 5 and returns
        // without a saveFinished, and 5 writes the newer list.
        if (sequence != writer->latest.load()) return;
        const bool ok = writer->write(notes);
        // Posted to the application object so that `self` is looked at on the main thread, where
        // the store may have been destroyed in the meantime.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, ok] {
                if (self) Q_EMIT self->saveFinished(ok);
            },
            Qt::QueuedConnection);
    });
}

void ScratchpadStore::flush() {
    if (m_delay->isActive()) {
        m_delay->stop();
        enqueue();
    }
    m_pool->waitForDone();
}

} // namespace talvoren
