// Writes the seed corpus of every fuzz target from what the app itself writes and speaks: its
// stored files through its own writers, the requests its clients send, the replies its providers
// give. scripts/fuzz --seeds runs it into fuzz/corpus.
#include "FuzzSupport.h"

#include "commitments/Commitments.h"
#include "dictation/FailedStore.h"
#include "meetings/Meeting.h"
#include "meetings/VoiceBook.h"
#include "platform/linux/IniPreferences.h"
#include "settings/AppSettings.h"
#include "settings/Diagnostics.h"
#include "settings/HistoryStore.h"
#include "settings/UserTheme.h"
#include "shell/ScratchpadStore.h"
#include "speech/AudioRecorder.h"
#include "web/FolderSync.h"
#include "web/SyncCrypto.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cmath>
#include <cstdio>

using namespace talvoren;

namespace {

// The root folder every seed goes under. main() sets it from its one argument before it calls any
// writer, and seed() reads it, so nothing here may call seed() before main() has run that far.
QString out;
// One fixed moment in UTC for all the dates, so that the stored dates do not follow the clock or
// the zone of the machine. meeting() spells the same moment out in its id, so change the two
// together.
const QDateTime when(QDate(2026, 3, 5), QTime(14, 30), Qt::UTC);

// Writes one input to out/target/name. The target has to be spelled as the fuzz target is, such as
// mcp_stdio. A name used twice within one target keeps only the later bytes, because the file is
// truncated. A file that cannot be opened is passed over without a message and the rest go on.
void seed(const char* target, const QString& name, const QByteArray& bytes) {
    const QString folder = out + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

// Gives empty bytes for a file that cannot be opened, so a store that left no file yields an empty
// seed rather than stopping the run.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compact, so that an object holds no raw line break. The trace log, one record a line, and the
// event stream, one event a "data:" line, both rely on that.
QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A sine that peaks at 0.3, well inside full scale. The phase moves 0.07 radians a sample, so a
// cycle takes about 90 samples and tone(8000) holds about 89 of them. The count must not be
// negative: the cast to size_t would turn it into a huge length.
Samples tone(int samples) {
    Samples s(std::size_t(samples), 0.0f);
    for (int i = 0; i < samples; ++i)
        s[std::size_t(i)] = 0.3f * float(std::sin(i * 0.07));
    return s;
}

// The one sample meeting, built afresh on each call. stores() encodes it whole, while links() and
// modelOutput() take only its notes, so a change to the notes reaches the markdown and
// notes_commitments seeds as well as the stored meeting.
Meeting meeting() {
    Meeting m;
    m.id = QStringLiteral("2026-03-05T14-30-00Z");
    m.title = QStringLiteral("Pricing sync");
    m.date = when;
    m.duration = 1830;
    m.status = Meeting::Status::ready;
    m.appName = QStringLiteral("Zoom");
    // Has two levels of heading, bold and emphasised text, a link, an open item with a due phrase
    // and a ticked one. The dash before the due phrase is not ASCII, so the UTF-8 form has a
    // character of several bytes.
    m.notes = QStringLiteral("## Summary\n- Agreed on the **Pro** plan ([deck](https://example.com/d))\n"
                             "### Action items\n- [ ] Send the launch email draft to *Ishani* — Dec 15\n"
                             "- [x] Book the room\n");
    m.transcript = QStringLiteral("Me: Shall we start?\nThem: Yes, pricing first.\n");
    m.attendees = QStringList{QStringLiteral("Ishani"), QStringLiteral("Vikram")};
    return m;
}

// Each message is seeded twice: as a line for standard input and as the body of an HTTP POST. The
// list runs in the order of a session, from initialize through the notification, which has no id,
// to the tool calls, and ends with a batch of two requests in one array.
void mcp() {
    const QByteArray lines[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"Claude","version":"1"}}})",
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
        R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search_meetings","arguments":{"query":"pricing","limit":3}}})",
        R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"get_meeting","arguments":{"id":"2026-10-01T09-30-00Z","include_transcript":true}}})",
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"list_meetings","arguments":{}}})",
        R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"search_dictations","arguments":{"query":"launch"}}})",
        R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"list_commitments","arguments":{"status":"open"}}})",
        R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"propose_action","arguments":{"commitment_id":"a","action":"draft_email","summary":"Send it"}}})",
        R"([{"jsonrpc":"2.0","id":9,"method":"ping"},{"jsonrpc":"2.0","id":10,"method":"tools/list"}])",
    };
    // Gathers all the messages, a line each, for the one seed that plays them in order through a
    // single run.
    QByteArray session;
    int n = 0;
    for (const QByteArray& line : lines) {
        // The count goes up here and is used again below, so message-3 and request-3 carry the
        // same JSON. The line break ends the message on standard input and is left out of the HTTP
        // body.
        seed("mcp_stdio", QStringLiteral("message-%1").arg(++n), line + '\n');
        session += line + '\n';
        // Content-Length is taken from the line without its line break. For the tools/list message
        // that is 46 bytes.
        const QByteArray request =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nContent-Type: application/json\r\n"
            "Accept: application/json, text/event-stream\r\nMCP-Protocol-Version: 2025-06-18\r\n"
            "Content-Length: " +
            QByteArray::number(line.size()) + "\r\n\r\n" + line;
        seed("mcp_http", QStringLiteral("request-%1").arg(n), request);
    }
    seed("mcp_stdio", QStringLiteral("session"), session);
    seed("mcp_http", QStringLiteral("token"),
         "POST /mcp HTTP/1.1\r\nHost: localhost\r\nOrigin: http://localhost:3000\r\nAuthorization: Bearer "
         "s3cret\r\n"
         "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
         "1f\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\"\r\nf\r\n:\"tools/list\"}  \r\n0\r\n\r\n");
    // The body follows the headers at once, without waiting for an interim answer to Expect. Its
    // length is written by hand: the ping message is 40 bytes, so a change to the body needs a new
    // number.
    seed("mcp_http", QStringLiteral("expect"),
         "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
         "Content-Length: 40\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}");
    // Besides the talvoren entry there is another server's entry and a setting that has nothing to
    // do with servers, so the seed holds content that belongs to others. The seed named empty has
    // no mcpServers object at all.
    seed(
        "mcp_client_config", QStringLiteral("claude"),
        R"({"mcpServers":{"other":{"command":"npx","args":["-y","other-server"]},"talvoren":{"command":"/opt/talvoren/bin/talvoren","args":["--mcp"]}},"theme":"dark"})");
    seed("mcp_client_config", QStringLiteral("empty"), "{}");
}

void providers() {
    // Segments and words are deliberately uneven input: the second segment has no avg_logprob, and
    // only two of the five words have times of their own.
    const QByteArray transcription =
        R"({"task":"transcribe","language":"english","duration":4.2,"text":"Send the draft to Ishani.","segments":[{"id":0,"start":0.0,"end":2.1,"text":" Send the draft","avg_logprob":-0.2},{"id":1,"start":2.1,"end":4.2,"text":" to Ishani."}],"words":[{"word":"Send","start":0.1,"end":0.4},{"word":"Ishani","start":2.6,"end":3.1}]})";
    const QByteArray chat =
        R"({"id":"chatcmpl-1","object":"chat.completion","model":"gpt-4o-mini","choices":[{"index":0,"message":{"role":"assistant","content":"<think>tidy</think>Send the draft to Ishani."},"finish_reason":"stop"}],"usage":{"prompt_tokens":20,"completion_tokens":7}})";
    const QByteArray error =
        R"({"error":{"message":"Rate limit reached. Please try again in 1.5s.","type":"rate_limit"}})";
    // The byte in front is the index the provider_reply target takes modulo 10 into its list of
    // statuses: 0 and 1 give 200, 6 gives 404 and 7 gives 429. It is built with a count and a
    // character because a zero byte in a plain string literal would end the string.
    seed("provider_reply", QStringLiteral("transcription"), QByteArray(1, '\0') + transcription);
    seed("provider_reply", QStringLiteral("chat"), QByteArray(1, '\1') + chat);
    seed("provider_reply", QStringLiteral("limited"), QByteArray(1, '\7') + error);
    seed("provider_reply", QStringLiteral("gone"),
         QByteArray(1, '\6') +
             R"({"error":{"message":"The model `whisper-1` does not exist","code":"model_not_found"}})");
    // Server-sent events, one for each piece of the answer, with the blank line that ends an
    // event. The second piece becomes data: {"choices":[{"delta":{"content":"tidy"}}]}. The think
    // tags come in events of their own, so a reader has to carry its state from one event to the
    // next.
    QByteArray stream;
    for (const char* piece : {"<think>", "tidy", "</think>", "Send ", "the **draft**", " to Ishani."})
        stream += "data: " +
                  json({{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", piece}}}}}}}) +
                  "\n\n";
    seed("provider_stream", QStringLiteral("answer"), stream + "data: [DONE]\n\n");
    // replace() changes the array in place, so it works on a copy. The JSON is compact and has no
    // raw line breaks, so only the framing between events turns into CRLF. This seed has no [DONE]
    // line: it stops where the body does.
    seed("provider_stream", QStringLiteral("crlf"), QByteArray(stream).replace("\n", "\r\n"));
}

void releases() {
    // The version is above the 0.34.1 that the release_feed target compares with, so this seed
    // takes the path where an update is newer.
    seed(
        "release_feed", QStringLiteral("feed"),
        R"({"version":"0.35.0","url":"https://talvoren.example/releases/Talvoren-0.35.0-linux-x86_64.tar.gz","sha256":"9f2c4e1d7b3a5f6e8d0c1b2a3f4e5d6c7b8a9f0e1d2c3b4a5f6e7d8c9b0a1f2e","notes":["Faster start","Fixes"],"minimumSystemVersion":"5.10"})");
    // A small release as the packaging makes it: a folder with bin/ and a program in it.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Talvoren/bin"));
    QFile program(dir.path() + QStringLiteral("/Talvoren/bin/talvoren"));
    if (program.open(QIODevice::WriteOnly)) program.write("#!/bin/sh\necho Talvoren\n");
    // Closed before tar runs, since bytes still in the file's buffer would be missing from the
    // archive.
    program.close();
    // The link's target is relative and is resolved from the folder the link is in:
    // Talvoren/talvoren leads to Talvoren/bin/talvoren. The archive therefore holds a symbolic
    // link that stays inside its own folder wherever it is unpacked.
    QFile::link(QStringLiteral("bin/talvoren"), dir.path() + QStringLiteral("/Talvoren/talvoren"));
    const QString archive = dir.path() + QStringLiteral("/release.tar.gz");
    // With -C the names in the archive start at Talvoren/ and not at the temporary folder's path.
    // The archive is written next to that folder, not in it, so it does not take itself in. The
    // quotes keep a path with spaces in one piece.
    const QByteArray command =
        "tar -czf '" + QFile::encodeName(archive) + "' -C '" + QFile::encodeName(dir.path()) + "' Talvoren";
    // Anything but 0 means that tar did not run or did not succeed, and then this seed is left
    // out. The bytes are read here because the temporary folder goes when the function returns.
    if (std::system(command.constData()) == 0)
        seed("release_archive", QStringLiteral("release"), readAll(archive));
}

// Two forms of shared settings: the code sync payload, both as plain JSON and sealed, and the
// folder sync file, which FolderSync writes itself. The second takes over the dictionary of the
// first but has tone rules where the first has styles.
void syncPayloads() {
    SyncCrypto::Payload payload;
    payload.dictionary = {QStringLiteral("Talvoren"), QStringLiteral("Ishani"), QStringLiteral("Kubernetes")};
    payload.snippets = {{QStringLiteral("addr"), QStringLiteral("1 Main Street, Springfield")}};
    payload.styles = {
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), QStringLiteral("casual")}};
    seed("code_sync", QStringLiteral("payload"), json(payload.toJson()));
    // The key is 32 bytes of 0x5a, the same that replies() seals with. If sealing gives nothing
    // back, only this seed is missing.
    if (const auto sealed = SyncCrypto::seal(QByteArray(32, '\x5a'), payload))
        seed("code_sync", QStringLiteral("sealed"), sealed->toUtf8());

    FolderSync::Payload shared;
    shared.dictionary = payload.dictionary;
    shared.snippets = {Snippet(QStringLiteral("addr"), QStringLiteral("1 Main Street"))};
    shared.toneRules = {
        AppToneRule(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), Tone::formal)};
    QTemporaryDir dir;
    // The name comes from FolderSync, so the path follows if that constant changes.
    const QString path = dir.path() + QLatin1Char('/') + QLatin1String(FolderSync::fileName);
    // A failed write is reported and costs only this seed; the writers after this one still run.
    try {
        FolderSync::write(shared, path, when);
        seed("folder_sync", QStringLiteral("shared"), readAll(path));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seeds: folder sync: %s\n", e.what());
    }
}

// Links and texts from outside the app. The sign-in link, with its token of 43 letters, is built
// again in handOver(), where it is wrapped in a frame.
void links() {
    // first() needs a list that is not empty, so there has to be at least one preset here, and in
    // stores() too.
    const UserTheme theme = UserTheme::presets().first();
    seed("theme_file", QStringLiteral("theme"), theme.encodeFile());
    seed("link", QStringLiteral("theme"), "talvoren://theme?a=FF6FB5&c=B894FF&k=6BAAFF&n=Bubblegum");
    seed("link", QStringLiteral("auth"), "talvoren://auth?token=" + QByteArray(43, 'A'));
    seed("link", QStringLiteral("web"), "https://talvoren.example/help?x=1#top");
    seed("markdown", QStringLiteral("notes"), meeting().notes.text().toUtf8());
    // Covers what the meeting notes lack: a numbered list, inline code, headings of one to three
    // marks, underscores and struck-out text.
    seed("markdown", QStringLiteral("answer"),
         "**Short answer:** yes.\n\n1. First, *the* plan\n2. Then `code` and [a link](https://a.example)\n"
         "# Heading\n## Sub\n### Third\n- [ ] open\n- [x] done\n__under__ ~~gone~~\n");
}

// Each block has a store write its file into one temporary folder, or encodes a record through its
// own toJson or encode, and seeds the resulting bytes. The formats are never spelled out here, so
// the seeds follow the writers when a format changes.
void stores() {
    QTemporaryDir dir;
    const QString root = dir.path();
    {
        HistoryStore history(root);
        HistoryItem item;
        item.date = when;
        item.appName = QStringLiteral("Firefox");
        item.bundleID = QStringLiteral("org.mozilla.firefox");
        item.raw = QStringLiteral("um send the draft");
        item.text = QStringLiteral("Send the draft.");
        item.duration = 2.5;
        item.cleanup = QStringLiteral("api");
        item.transcriber = QStringLiteral("whisper-1");
        item.latencyMs = 640;
        history.setItems({item});
        // Read back while the store is still alive, straight after setItems(), so this counts on
        // the file being written by the time that call returns.
        seed("store_history", QStringLiteral("history"), readAll(history.fileURL()));
    }
    // A meeting that cannot be encoded gives no seed.
    if (const auto encoded = meeting().toJson())
        seed("store_meeting", QStringLiteral("meeting"), json(*encoded));
    {
        VoiceStore voices(root + QStringLiteral("/voices.json"));
        VoiceBook book;
        book.learn(QStringLiteral("Ishani"), VoicePrint(16, 0.25f), when);
        voices.setBook(book);
        // setBook() alone is not relied on to write: the file is read only after save().
        voices.save();
        seed("store_voices", QStringLiteral("voices"), readAll(root + QStringLiteral("/voices.json")));
    }
    // The id is a new random UUID on every run, unlike the fixed ids of the other records. The
    // text has a line break in it, which the encoding has to carry.
    ScratchNote note{QUuid::createUuid(), when, when.addSecs(60),
                     QStringLiteral("Call Sam back\nabout the deck")};
    seed("store_scratchpad", QStringLiteral("notes"), ScratchNote::encode({note}));
    {
        Commitments::Item item;
        item.id = QStringLiteral("c1");
        item.task = QStringLiteral("Send the launch email draft to Ishani and Vikram");
        item.owner = QStringLiteral("Me");
        item.due = QStringLiteral("Dec 15");
        item.dueDate = when.addDays(3);
        item.meetingID = meeting().id;
        item.meetingTitle = meeting().title;
        item.meetingDate = when;
        Commitments::Saved saved{QStringLiteral("key"), {item}, QStringLiteral("gpt-4o-mini")};
        seed("store_commitments", QStringLiteral("commitments"), json(saved.toJson()));
    }
    {
        // Filled by position, so the values must stay in the order of the members of
        // DictationTrace. Swapping two numeric members there would still compile and would
        // silently exchange their values here.
        DictationTrace trace{when,
                             QStringLiteral("org.mozilla.firefox"),
                             QStringLiteral("dictation"),
                             2.5,
                             1,
                             QStringLiteral("whisper-1"),
                             QStringLiteral("api"),
                             420,
                             210,
                             30,
                             700,
                             3,
                             QStringLiteral("inserted"),
                             std::nullopt};
        // The same record twice, each ended by a line break, so that the seed is a log of more
        // than one line.
        seed("store_trace_log", QStringLiteral("log"),
             json(trace.toJson()) + '\n' + json(trace.toJson()) + '\n');
    }
    {
        const QString path = root + QStringLiteral("/Talvoren.conf");
        {
            // The inner scope ends prefs before the file is read, so whatever it may still write
            // on its way out is in the seed. The values differ in type on purpose of coverage:
            // text, a truth value, a list, JSON held as text and a fraction.
            IniPreferences prefs(path);
            prefs.setValue(QStringLiteral("provider"), QStringLiteral("groq"));
            prefs.setValue(QStringLiteral("hasCompletedOnboarding"), true);
            prefs.setValue(QStringLiteral("dictionary"),
                           QStringList{QStringLiteral("Talvoren"), QStringLiteral("Ishani")});
            prefs.setValue(QStringLiteral("customTheme"),
                           QString::fromUtf8(json(UserTheme::presets().first().toJson())));
            prefs.setValue(QStringLiteral("speed"), 1.25);
        }
        seed("store_settings", QStringLiteral("settings"), readAll(path));
    }
    {
        const QString failed = root + QStringLiteral("/Failed");
        FocusContext context;
        context.appName = QStringLiteral("Notes");
        context.bundleID = QStringLiteral("notes");
        // One save leaves both files, the record and the recording, and each goes to a target of
        // its own. If it fails, neither is seeded.
        if (FailedStore::save(failed, tone(8000), context, DictationMode::dictation, when)) {
            seed("store_failed_record", QStringLiteral("record"),
                 readAll(failed + QStringLiteral("/last.json")));
            seed("store_failed_audio", QStringLiteral("take"), readAll(failed + QStringLiteral("/last.wav")));
        }
    }
    // The byte in front is not part of the audio: 0 stands before the WAV form and 1 before the
    // M4A form of the same 16000 samples.
    seed("audio_file", QStringLiteral("wav"), QByteArray(1, '\0') + AudioRecorder::wav(tone(16000)));
    seed("audio_file", QStringLiteral("m4a"), QByteArray(1, '\1') + AudioRecorder::m4a(tone(16000)));
}

// A reply as the reply targets read it: status, content type and Retry-After picked by index.
QByteArray reply(int status, int type, int retry, const QByteArray& body) {
    // The indexes of fuzz::Reply::from: 200 is 0, 401 is 6, 429 is 12, 503 is 15.
    return QByteArray(1, char(status)) + char(type) + char(retry) + body;
}

// Builds the settings file through AppSettings itself and then makes two kinds of variation on it:
// one with foreign keys put in and a set of single damaged lines.
void settings() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Talvoren.conf");
    {
        // The two preference files and the secrets are declared before app, so they outlive it,
        // and all of them are gone before the file is read below. Secrets are held in memory, and
        // only the first file is seeded.
        IniPreferences standard(path);
        IniPreferences scratch(dir.path() + QStringLiteral("/test-run.conf"));
        fuzz::MemorySecrets secrets;
        AppSettings app(standard, scratch, secrets, {QStringLiteral("IN"), {QStringLiteral("en-IN")}});
        app.setDictionary({QStringLiteral("Talvoren"), QStringLiteral("Ishani")});
        app.setSnippets({Snippet(QStringLiteral("addr"), QStringLiteral("1 Main Street, Springfield"))});
        app.setCustomInstructions(QStringLiteral("No exclamation marks."));
        app.setShowCaptions(true);
        app.setMcpShareHistory(true);
    }
    seed("app_settings", QStringLiteral("settings"), readAll(path));
    QByteArray legacy = readAll(path);
    // Puts two keys directly under the section header, the first with its spaces written as %20.
    // Without a [General] header in the file nothing would be replaced and this seed would equal
    // the one above.
    legacy.replace("[General]", "[General]\nNSWindow%20Frame%20Settings=0 0 800 600\nAppleLanguages=en");
    seed("legacy_settings", QStringLiteral("brindlow"), legacy);
    // One damaged line each (settings_damage: where, then the line), as editors and cut copies leave them.
    const std::pair<const char*, QByteArray> damages[] = {
        {"backslash", "soundThemd=\\"},
        {"open-quote", "label=\"cut short"},
        {"cut-variant", "talkCombo=@Variant(\\0\\0\\0\\x7f\\"},
        {"no-equals", "soundTheme off"},
        {"open-section", "[Window"},
        {"byte-order-mark", "\xef\xbb\xbf"},
    };
    // Six damages at five places make 30 seeds. Because where is a char, adding it to the line
    // puts that one byte in front: no-equals-3 is the byte 3 followed by "soundTheme off". In the
    // name it is cast to int, so that it appears as a digit and not as a control character.
    for (const auto& [name, line] : damages)
        for (char where = 0; where < 5; ++where)
            seed("settings_damage", QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(int(where)),
                 where + line);
}

// Answers of the web services, each behind the three index bytes that reply() puts in front. The
// limited insights answer, for one, starts with 12, 0 and 4, so its status is 429. Bodies that are
// not JSON are among them: an HTML page and a line of plain text.
void replies() {
    seed("reply_sign_in", QStringLiteral("signed-in"),
         reply(0, 0, 0, R"({"user":{"email":"dana@example.com","name":"Dana"}})"));
    seed("reply_sign_in", QStringLiteral("signed-out"), reply(6, 0, 0, R"({"error":"Not signed in"})"));
    SyncCrypto::Payload payload;
    payload.dictionary = {QStringLiteral("Talvoren"), QStringLiteral("Kubernetes")};
    // The sealed text travels as a string under "data" in an ordinary JSON object.
    if (const auto sealed = SyncCrypto::seal(QByteArray(32, '\x5a'), payload))
        seed("reply_code_sync", QStringLiteral("document"), reply(0, 0, 0, json({{"data", *sealed}})));
    seed("reply_code_sync", QStringLiteral("none-yet"), reply(8, 0, 0, R"({"error":"Not found"})"));
    seed("reply_insights", QStringLiteral("taken"), reply(0, 0, 0, R"({"ok":true})"));
    seed("reply_insights", QStringLiteral("too-many"),
         reply(12, 0, 4, R"({"error":"Too many reports today"})"));
    seed("reply_insights", QStringLiteral("down"),
         reply(15, 2, 2, "<html><body>Service Unavailable</body></html>"));
    seed(
        "reply_model_hub", QStringLiteral("siblings"),
        reply(
            0, 0, 0,
            R"({"id":"talvoren/whisper-small","sha":"3f1c","siblings":[{"rfilename":"encoder.onnx","blobId":"0123456789abcdef0123456789abcdef01234567","lfs":{"sha256":"9f2c4e1d7b3a5f6e8d0c1b2a3f4e5d6c7b8a9f0e1d2c3b4a5f6e7d8c9b0a1f2e","size":1024}},{"rfilename":"tokenizer.json","blobId":"89abcdef0123456789abcdef0123456789abcdef"}]})"));
    seed("reply_model_hub", QStringLiteral("limited"), reply(12, 3, 4, "Rate limit reached"));
    seed(
        "reply_web_search", QStringLiteral("results"),
        reply(
            0, 0, 0,
            R"({"query":"pricing of the Pro plan","answer":"The Pro plan costs $12 a month.","results":[{"title":"Pricing","url":"https://talvoren.example/pricing","content":"Pro: $12 a month","score":0.9}],"response_time":0.8})"));
    seed("reply_web_search", QStringLiteral("no-key"),
         reply(6, 0, 0, R"({"detail":{"error":"Unauthorized: missing or invalid API key."}})"));
    seed(
        "reply_model_list", QStringLiteral("models"),
        reply(
            0, 0, 0,
            R"({"object":"list","data":[{"id":"whisper-large-v3","object":"model","owned_by":"openai"},{"id":"llama-3.1-8b-instant","object":"model"}]})"));
    seed("reply_model_list", QStringLiteral("limited"),
         reply(
             12, 0, 3,
             R"({"error":{"message":"Rate limit reached. Please try again in 2.5s.","type":"rate_limit"}})"));
}

void modelOutput() {
    // Prose comes before the object, so the reader has to find where the JSON starts. Both names
    // belong to labels the target asks for; its third label, Them, goes unanswered.
    seed("model_speaker_names", QStringLiteral("names"),
         R"(Here they are: {"Speaker 1":"Ishani","Speaker 2":"Vikram"})");
    seed("model_json_object", QStringLiteral("answer"),
         "```json\n{\"kind\":\"answer\",\"title\":\"Launch\",\"text\":\"It ships **Friday**.\"}\n```");
    // The arguments are JSON inside a JSON string, hence the escaped quotes, and need a second
    // parse. The whole seed is an object, so the target hands it to toolCall().
    seed(
        "model_tool_call", QStringLiteral("tool-calls"),
        R"({"role":"assistant","content":null,"tool_calls":[{"id":"call_1","type":"function","function":{"name":"draft_email","arguments":"{\"to\":\"ishani@example.com\",\"subject\":\"The draft\",\"body\":\"Here it is.\"}"}}]})");
    // Starts with a think block, so it does not parse as JSON and the target goes through
    // toolCallInText() instead.
    seed(
        "model_tool_call", QStringLiteral("in-text"),
        R"(<think>a reminder</think>{"name":"add_reminder","arguments":{"title":"Send the draft","due":"2026-03-09"}})");
    // The ids are places in the list of six items the target builds. Items 0 and 2 are merged and
    // 1 stands alone, while 3 to 5 are not mentioned.
    seed(
        "model_organised_commitments", QStringLiteral("groups"),
        R"({"items":[{"ids":[0,2],"task":"Send the draft to Ishani","owner":"You","due":"2026-03-09","done":false},{"ids":[1],"task":"Book the room","owner":"Ishani","done":true}]})");
    seed("notes_commitments", QStringLiteral("notes"), meeting().notes.text().toUtf8());
}

// The first byte picks the file as the model_files target does, modulo 4: 0 is tokenizer.json, 1
// vocab.json, 2 language_masks.json and 3 window.f32.
void modelFiles() {
    QJsonObject vocab;
    // Byte-level pieces with the ids 0 to 3. The character U+0120 stands for a space in this
    // scheme, so the four in a row read "hello world".
    const char* pieces[] = {"he", "llo", "\u0120wor", "ld"};
    for (int i = 0; i < 4; ++i)
        vocab.insert(QString::fromUtf8(pieces[i]), i);
    QJsonArray added;
    const char* specials[] = {"<|endoftext|>",  "<|startoftranscript|>", "<|en|>",       "<|hi|>",
                              "<|transcribe|>", "<|notimestamps|>",      "<|nospeech|>", "<|0.00|>",
                              "<|1.50|>"};
    // The ids run on from 50257: <|startoftranscript|> is 50258 and the two timestamps are 50264
    // and 50265. Ids between 3 and 50257 have no entry. The bound is written by hand and has to
    // match the list above.
    for (int i = 0; i < 9; ++i)
        added.append(QJsonObject{{"id", 50257 + i}, {"content", specials[i]}, {"special", true}});
    seed("model_files", QStringLiteral("tokenizer"),
         QByteArray(1, '\0') +
             json({{"model", QJsonObject{{"type", "BPE"}, {"vocab", vocab}}}, {"added_tokens", added}}));
    // In these pieces U+2581 marks the start of a word. The two languages have tables of different
    // lengths.
    seed("model_files", QStringLiteral("vocab"),
         QByteArray(1, '\1') +
             json({{"hi", QJsonArray{"<unk>", "\u2581\u0928\u092e", "\u0938\u094d\u0924\u0947"}},
                   {"ta", QJsonArray{"<unk>", "\u2581\u0bb5"}}}));
    seed("model_files", QStringLiteral("masks"),
         QByteArray(1, '\2') +
             json({{"hi", QJsonArray{true, true, false, true}}, {"ta", QJsonArray{true, false, true}}}));
    // A Hann window of 400 values as raw floats in the machine's byte order, 1601 bytes with the
    // first one. It starts at 0, is 0.5 at place 100 and reaches 1 at place 200. Dividing by 400
    // and not 399 makes it the periodic form, which does not come back to 0 at its last value.
    QByteArray window(1, '\3');
    for (int i = 0; i < 400; ++i) {
        const float value = 0.5f - 0.5f * float(std::cos(2 * M_PI * i / 400));
        window.append(reinterpret_cast<const char*>(&value), sizeof(value));
    }
    seed("model_files", QStringLiteral("window"), window);
}

// A frame is a 32-bit length, big-endian as QDataStream writes by default, followed by a
// serialised string list. The body is written first because its size is the length.
void handOver() {
    QByteArray message;
    QDataStream body(&message, QIODevice::WriteOnly);
    body << QStringList{QStringLiteral("talvoren://auth?token=") + QString(43, QLatin1Char('A'))};
    QByteArray framed;
    QDataStream frame(&framed, QIODevice::WriteOnly);
    // The cast fixes the length at four bytes; size() itself is a wider type. The link has 65
    // characters, two bytes each, and the list count and string length take four bytes apiece, so
    // the length is 138.
    frame << quint32(message.size());
    seed("single_instance_frame", QStringLiteral("links"), framed + message);
    QByteArray none;
    QDataStream empty(&none, QIODevice::WriteOnly);
    // An empty list is still a body of four bytes, its count of zero, so the frame says 4 and the
    // whole seed is eight bytes.
    empty << QStringList{};
    QByteArray emptyFrame;
    QDataStream emptyHead(&emptyFrame, QIODevice::WriteOnly);
    emptyHead << quint32(none.size());
    seed("single_instance_frame", QStringLiteral("activate"), emptyFrame + none);
}

// The bytes in front steer the mcp_http_loop target. All three seeds set bit 0, which closes the
// sending side, so the target's demand for a status line applies to each once its request has been
// sent in full.
void mcpLoop() {
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const QByteArray call =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search_meetings","arguments":{"query":"pricing"}}})";
    const auto request = [](const QByteArray& body) {
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nContent-Type: "
               "application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    // Closed after sending, in three pieces.
    seed("mcp_http_loop", QStringLiteral("pieces"), QByteArray("\x0d\x05\x20", 3) + request(ping));
    // 3 sets bits 0 and 1 and leaves the number of cuts at 0: the request goes out in one piece
    // and the answer is read 512 bytes at a time.
    seed("mcp_http_loop", QStringLiteral("tool-call"), QByteArray("\x03", 1) + request(call));
    // 9 is binary 1001: close at the end, read fast, two cuts. The first piece is 48 bytes and
    // ends inside "json" of the content type, the second is the two bytes "on", and the rest
    // follows. The chunk size 28 is hexadecimal for the 40 bytes of the ping message.
    seed("mcp_http_loop", QStringLiteral("chunked"),
         QByteArray("\x09\x30\x02", 3) +
             "POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\nTransfer-Encoding: "
             "chunked\r\n\r\n28\r\n" +
             ping + "\r\n0\r\n\r\n");
}

// Inputs of the command-line tools. The three eval_cases seeds start with 0, 1 and 2, one for each
// shape of case file: two are arrays and the third an object with scenarios.
void commandFiles() {
    seed(
        "eval_cases", QStringLiteral("benchmark"),
        QByteArray(1, '\0') +
            R"([{"id":"email-1","speak":"send the draft to ishani","reference":"Send the draft to Ishani.","vocab":["Ishani"],"app":"Gmail","mustContain":["Ishani"]}])");
    seed(
        "eval_cases", QStringLiteral("grammar"),
        QByteArray(1, '\1') +
            R"([{"raw":"um so i was thinking we should uh ship it friday","must":["ship it Friday"],"mustNot":["um"],"tag":"fillers","writeIn":"en"}])");
    // The expected day can be checked by hand: the first meeting is on Monday 2 March 2026, so "by
    // Friday" is 6 March.
    seed(
        "eval_cases", QStringLiteral("commitments"),
        QByteArray(1, '\2') +
            R"({"scenarios":[{"name":"two meetings","meetings":[{"id":"m1","title":"Pricing","date":"2026-03-02T10:00","notes":"### Action items\n- [ ] Send the draft to Ishani by Friday"},{"id":"m2","title":"Follow-up","date":"2026-03-04T10:00","notes":"### Action items\n- [x] Send Ishani the draft"}],"expect":{"groups":[["m1:0","m2:0"]],"done":["m2:0"],"open":[],"due":{"by Friday":"2026-03-06"}}}]})");
    // One JSON object a line. The line breaks stand in ordinary literals, because \n in a raw
    // string would be two characters.
    seed("polish_batch", QStringLiteral("cases"),
         R"({"text":"um send the draft to ishani","tone":"formal","dictionary":["Ishani"]})"
         "\n"
         R"({"text":"one two three four","regional":"in","grammar":false})"
         "\n");
    seed("cli_conversation", QStringLiteral("slack"),
         "Ishani: did you send the draft?\nYou: not yet\nIshani: can we do it by five? \u2615\n");
}

} // namespace

int main(int argc, char** argv) {
    // Made before the argument count is looked at: it takes argc by reference and may remove
    // options that Qt handles itself.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvoren-fuzz-seeds FOLDER\n");
        return 2;
    }
    // From here on seed() has its root. The writers below do not depend on each other's files, as
    // each works in temporary folders of its own, so their order is free.
    out = QString::fromLocal8Bit(argv[1]);
    mcp();
    providers();
    releases();
    syncPayloads();
    links();
    stores();
    settings();
    replies();
    modelOutput();
    modelFiles();
    handOver();
    mcpLoop();
    commandFiles();
    // Comes after all the writers and while app still exists, so that diagnostics set going by
    // them are finished before the process ends.
    Diagnostics::waitForWrites();
    return 0;
}
