#pragma once

// A browser's text area on a local page, as the real executable's browser rows dictate into it.
#include "support/FakeHttpServer.h"
#include "support/RealApp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>
#include <utility>

namespace talvoren::inapps {

using testing::ForeignApp;

// A browser's text area on a local page. The page tells a server on 127.0.0.1 whether the text
// area has the focus and what it holds, ten times a second, whatever the browser shows on the
// accessibility bus.
class BrowserPage {
public:
    BrowserPage() {
        m_sink.setHandler([this](const testing::FakeHttpServer::Request& request) {
            // "/<where>/<sequence>/<keys>": reports may overtake one another on the way; the newest
            // counts.
            const int sequence = request.path.section(QLatin1Char('/'), 2, 2).toInt();
            std::lock_guard lock(m_mutex);
            if (sequence > m_newest) {
                m_newest = sequence;
                m_focused = request.path.section(QLatin1Char('/'), 1, 1) == QLatin1String("focused");
                m_keys = request.path.section(QLatin1Char('/'), 3, 3).toInt();
                m_reported = QString::fromUtf8(request.body);
            }
            return testing::FakeHttpServer::Response::text("ok");
        });
        QFile file(m_folder.filePath(QStringLiteral("page.html")));
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(
            QStringLiteral(R"(<!doctype html><html><head><meta charset="utf-8"><title>Compose</title></head>
<body><textarea id="note" rows="6" cols="60" autofocus></textarea>
<script>
const note = document.getElementById("note");
let sequence = 0, keys = 0;
note.addEventListener("keydown", () => keys++);
setInterval(() => {
  const where = document.hasFocus() && document.activeElement === note ? "focused" : "elsewhere";
  fetch("%1/" + where + "/" + sequence++ + "/" + keys, {method: "POST", mode: "no-cors", body: note.value});
}, 100);
</script></body></html>)")
                .arg(m_sink.url())
                .toUtf8());
    }

    // Chromium on the page as its only window. Tests may run as root, where it cannot use its sandbox.
    bool open(ForeignApp& browser, const QStringList& extra = {}) {
        return browser.start(
            QStringLiteral("chromium"),
            QStringList{QStringLiteral("--no-sandbox"),
                        QStringLiteral("--user-data-dir=") + m_folder.filePath(QStringLiteral("profile")),
                        QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                        QStringLiteral("--password-store=basic"), QStringLiteral("--disable-gpu"),
                        QStringLiteral("--disable-background-networking"),
                        QStringLiteral("--disable-component-update")} +
                extra +
                QStringList{QStringLiteral("--app=file://") +
                            m_folder.filePath(QStringLiteral("page.html"))});
    }

    // Firefox on the page, in a profile of its own in the page's folder: no first-run pages, and
    // nothing it would fetch from the network reaches it (every address but 127.0.0.1, which is
    // never sent through a proxy, goes to a proxy where nothing listens).
    bool openFirefox(ForeignApp& browser) {
        const QString profile = m_folder.filePath(QStringLiteral("firefox"));
        if (!QDir().mkpath(profile)) return false;
        QFile prefs(profile + QStringLiteral("/user.js"));
        if (!prefs.open(QIODevice::WriteOnly)) return false;
        for (const char* pref : {
                 R"("browser.shell.checkDefaultBrowser", false)",
                 R"("browser.startup.homepage_override.mstone", "ignore")",
                 R"("startup.homepage_welcome_url", "")",
                 R"("browser.aboutwelcome.enabled", false)",
                 R"("datareporting.policy.dataSubmissionEnabled", false)",
                 R"("toolkit.telemetry.reportingpolicy.firstRun", false)",
                 R"("app.update.disabledForTesting", true)",
                 R"("browser.safebrowsing.update.enabled", false)",
                 R"("network.captive-portal-service.enabled", false)",
                 R"("network.connectivity-service.enabled", false)",
                 R"("network.proxy.type", 1)",
                 R"("network.proxy.http", "127.0.0.1")",
                 R"("network.proxy.http_port", 9)",
                 R"("network.proxy.ssl", "127.0.0.1")",
                 R"("network.proxy.ssl_port", 9)",
                 R"("network.proxy.socks_remote_dns", true)",
             })
            prefs.write(QByteArray("user_pref(") + pref + ");\n");
        prefs.close();
        return browser.start(QStringLiteral("firefox-esr"),
                             {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"),
                              QStringLiteral("--profile"), profile,
                              QStringLiteral("file://") + m_folder.filePath(QStringLiteral("page.html"))});
    }

    std::pair<bool, QString> state() {
        std::lock_guard lock(m_mutex);
        return {m_focused, m_reported};
    }
    QString text() { return state().second; }
    // The keys the text area has seen pressed.
    int keysSeen() {
        std::lock_guard lock(m_mutex);
        return m_keys;
    }

private:
    QTemporaryDir m_folder;
    testing::FakeHttpServer m_sink;
    std::mutex m_mutex;
    QString m_reported;
    bool m_focused = false;
    int m_keys = 0;
    int m_newest = -1;
};

} // namespace talvoren::inapps
