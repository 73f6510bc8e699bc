// Writes the seed corpus of every fuzz target from what the app itself writes and speaks: its
// stored files through its own writers, the requests its clients send, the replies its providers
// give. scripts/fuzz --seeds runs it into fuzz/corpus.
#include "commitments/Commitments.h"
#include "dictation/FailedStore.h"
#include "meetings/Meeting.h"
#include "meetings/VoiceBook.h"
#include "platform/linux/IniPreferences.h"
#include "settings/Diagnostics.h"
#include "settings/HistoryStore.h"
#include "settings/UserTheme.h"
#include "shell/ScratchpadStore.h"
#include "speech/AudioRecorder.h"
#include "web/FolderSync.h"
#include "web/SyncCrypto.h"

#include <QCoreApplication>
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

QString out;
const QDateTime when(QDate(2026, 3, 5), QTime(14, 30), Qt::UTC);

void seed(const char* target, const QString& name, const QByteArray& bytes) {
    const QString folder = out + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Samples tone(int samples) {
    Samples s(std::size_t(samples), 0.0f);
    for (int i = 0; i < samples; ++i)
        s[std::size_t(i)] = 0.3f * float(std::sin(i * 0.07));
    return s;
}

Meeting meeting() {
    Meeting m;
    m.id = QStringLiteral("2026-03-05T14-30-00Z");
    m.title = QStringLiteral("Pricing sync");
    m.date = when;
    m.duration = 1830;
    m.status = Meeting::Status::ready;
    m.appName = QStringLiteral("Zoom");
    m.notes = QStringLiteral("## Summary\n- Agreed on the **Pro** plan ([deck](https://example.com/d))\n"
                             "### Action items\n- [ ] Send the launch email draft to *Ishani* — Dec 15\n"
                             "- [x] Book the room\n");
    m.transcript = QStringLiteral("Me: Shall we start?\nThem: Yes, pricing first.\n");
    m.attendees = QStringList{QStringLiteral("Ishani"), QStringLiteral("Vikram")};
    return m;
}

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
    QByteArray session;
    int n = 0;
    for (const QByteArray& line : lines) {
        seed("mcp_stdio", QStringLiteral("message-%1").arg(++n), line + '\n');
        session += line + '\n';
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
    seed("mcp_http", QStringLiteral("expect"),
         "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
         "Content-Length: 40\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}");
    seed(
        "mcp_client_config", QStringLiteral("claude"),
        R"({"mcpServers":{"other":{"command":"npx","args":["-y","other-server"]},"talvoren":{"command":"/opt/talvoren/bin/talvoren","args":["--mcp"]}},"theme":"dark"})");
    seed("mcp_client_config", QStringLiteral("empty"), "{}");
}

void providers() {
    const QByteArray transcription =
        R"({"task":"transcribe","language":"english","duration":4.2,"text":"Send the draft to Ishani.","segments":[{"id":0,"start":0.0,"end":2.1,"text":" Send the draft","avg_logprob":-0.2},{"id":1,"start":2.1,"end":4.2,"text":" to Ishani."}],"words":[{"word":"Send","start":0.1,"end":0.4},{"word":"Ishani","start":2.6,"end":3.1}]})";
    const QByteArray chat =
        R"({"id":"chatcmpl-1","object":"chat.completion","model":"gpt-4o-mini","choices":[{"index":0,"message":{"role":"assistant","content":"<think>tidy</think>Send the draft to Ishani."},"finish_reason":"stop"}],"usage":{"prompt_tokens":20,"completion_tokens":7}})";
    const QByteArray error =
        R"({"error":{"message":"Rate limit reached. Please try again in 1.5s.","type":"rate_limit"}})";
    seed("provider_reply", QStringLiteral("transcription"), QByteArray(1, '\0') + transcription);
    seed("provider_reply", QStringLiteral("chat"), QByteArray(1, '\1') + chat);
    seed("provider_reply", QStringLiteral("limited"), QByteArray(1, '\7') + error);
    seed("provider_reply", QStringLiteral("gone"),
         QByteArray(1, '\6') +
             R"({"error":{"message":"The model `whisper-1` does not exist","code":"model_not_found"}})");
    QByteArray stream;
    for (const char* piece : {"<think>", "tidy", "</think>", "Send ", "the **draft**", " to Ishani."})
        stream += "data: " +
                  json({{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", piece}}}}}}}) +
                  "\n\n";
    seed("provider_stream", QStringLiteral("answer"), stream + "data: [DONE]\n\n");
    seed("provider_stream", QStringLiteral("crlf"), QByteArray(stream).replace("\n", "\r\n"));
}

void releases() {
    seed(
        "release_feed", QStringLiteral("feed"),
        R"({"version":"0.35.0","url":"https://talvoren.example/releases/Talvoren-0.35.0-linux-x86_64.tar.gz","sha256":"9f2c4e1d7b3a5f6e8d0c1b2a3f4e5d6c7b8a9f0e1d2c3b4a5f6e7d8c9b0a1f2e","notes":["Faster start","Fixes"],"minimumSystemVersion":"5.10"})");
    // A small release as the packaging makes it: a folder with bin/ and a program in it.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Talvoren/bin"));
    QFile program(dir.path() + QStringLiteral("/Talvoren/bin/talvoren"));
    if (program.open(QIODevice::WriteOnly)) program.write("#!/bin/sh\necho Talvoren\n");
    program.close();
    QFile::link(QStringLiteral("bin/talvoren"), dir.path() + QStringLiteral("/Talvoren/talvoren"));
    const QString archive = dir.path() + QStringLiteral("/release.tar.gz");
    const QByteArray command =
        "tar -czf '" + QFile::encodeName(archive) + "' -C '" + QFile::encodeName(dir.path()) + "' Talvoren";
    if (std::system(command.constData()) == 0)
        seed("release_archive", QStringLiteral("release"), readAll(archive));
}

void syncPayloads() {
    SyncCrypto::Payload payload;
    payload.dictionary = {QStringLiteral("Talvoren"), QStringLiteral("Ishani"), QStringLiteral("Kubernetes")};
    payload.snippets = {{QStringLiteral("addr"), QStringLiteral("1 Main Street, Springfield")}};
    payload.styles = {
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack"), QStringLiteral("casual")}};
    seed("code_sync", QStringLiteral("payload"), json(payload.toJson()));
    if (const auto sealed = SyncCrypto::seal(QByteArray(32, '\x5a'), payload))
        seed("code_sync", QStringLiteral("sealed"), sealed->toUtf8());

    FolderSync::Payload shared;
    shared.dictionary = payload.dictionary;
    shared.snippets = {Snippet(QStringLiteral("addr"), QStringLiteral("1 Main Street"))};
    shared.toneRules = {
        AppToneRule(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), Tone::formal)};
    QTemporaryDir dir;
    const QString path = dir.path() + QLatin1Char('/') + QLatin1String(FolderSync::fileName);
    try {
        FolderSync::write(shared, path, when);
        seed("folder_sync", QStringLiteral("shared"), readAll(path));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seeds: folder sync: %s\n", e.what());
    }
}

void links() {
    const UserTheme theme = UserTheme::presets().first();
    seed("theme_file", QStringLiteral("theme"), theme.encodeFile());
    seed("link", QStringLiteral("theme"), "talvoren://theme?a=FF6FB5&c=B894FF&k=6BAAFF&n=Bubblegum");
    seed("link", QStringLiteral("auth"), "talvoren://auth?token=" + QByteArray(43, 'A'));
    seed("link", QStringLiteral("web"), "https://talvoren.example/help?x=1#top");
    seed("markdown", QStringLiteral("notes"), meeting().notes.text().toUtf8());
    seed("markdown", QStringLiteral("answer"),
         "**Short answer:** yes.\n\n1. First, *the* plan\n2. Then `code` and [a link](https://a.example)\n"
         "# Heading\n## Sub\n### Third\n- [ ] open\n- [x] done\n__under__ ~~gone~~\n");
}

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
        seed("store_history", QStringLiteral("history"), readAll(history.fileURL()));
    }
    if (const auto encoded = meeting().toJson())
        seed("store_meeting", QStringLiteral("meeting"), json(*encoded));
    {
        VoiceStore voices(root + QStringLiteral("/voices.json"));
        VoiceBook book;
        book.learn(QStringLiteral("Ishani"), VoicePrint(16, 0.25f), when);
        voices.setBook(book);
        voices.save();
        seed("store_voices", QStringLiteral("voices"), readAll(root + QStringLiteral("/voices.json")));
    }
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
        seed("store_trace_log", QStringLiteral("log"),
             json(trace.toJson()) + '\n' + json(trace.toJson()) + '\n');
    }
    {
        const QString path = root + QStringLiteral("/Talvoren.conf");
        {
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
        if (FailedStore::save(failed, tone(8000), context, DictationMode::dictation, when)) {
            seed("store_failed_record", QStringLiteral("record"),
                 readAll(failed + QStringLiteral("/last.json")));
            seed("store_failed_audio", QStringLiteral("take"), readAll(failed + QStringLiteral("/last.wav")));
        }
    }
    seed("audio_file", QStringLiteral("wav"), QByteArray(1, '\0') + AudioRecorder::wav(tone(16000)));
    seed("audio_file", QStringLiteral("m4a"), QByteArray(1, '\1') + AudioRecorder::m4a(tone(16000)));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: talvoren-fuzz-seeds FOLDER\n");
        return 2;
    }
    out = QString::fromLocal8Bit(argv[1]);
    mcp();
    providers();
    releases();
    syncPayloads();
    links();
    stores();
    Diagnostics::waitForWrites();
    return 0;
}
