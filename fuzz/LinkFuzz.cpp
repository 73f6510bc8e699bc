// A talvoren: link, as any web page or program may open it (a sign-in callback, a shared theme),
// a link in a note, and a theme file.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "settings/UserTheme.h"
#include "ui/MarkdownText.h"
#include "web/Account.h"

#include <QUrl>

using namespace talvoren;

TALVOREN_FUZZ_TARGET(link) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    (void)Account::token(text);
    for (const QUrl& url : {QUrl(text), QUrl(text, QUrl::StrictMode)}) {
        if (!url.isValid() || url.scheme().isEmpty()) continue;
        if (const auto theme = UserTheme::from(url)) (void)theme->encodeFile();
        (void)MarkdownText::opens(url);
    }
    return 0;
}

// A theme file the user opens from anywhere.
TALVOREN_FUZZ_TARGET(theme_file) {
    if (const auto theme = UserTheme::decode(fuzz::bytes(data, size))) (void)theme->encodeFile();
    return 0;
}
