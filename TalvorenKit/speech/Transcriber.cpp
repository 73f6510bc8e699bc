#include "speech/Transcriber.h"

#include <QRegularExpression>

namespace talvoren::Transcriber {

QString stripHallucinations(const QString& text) {
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("(?i)\\bthanks? (?:you )?for watching[.!]?"),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("(?i)\\bplease (?:like and )?subscribe[^.!?]*[.!?]?"),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("(?i)subtitles? (?:by|created by)[^.!?]*[.!?]?"),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("(?i)\\bamara\\.org[^.!?]*[.!?]?"),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("(?i)transcribed by[^.!?]*[.!?]?"),
                           QRegularExpression::UseUnicodePropertiesOption),
    };
    QString out = text;
    for (const QRegularExpression& p : patterns) out.remove(p);
    return out.trimmed();
}

} // namespace talvoren::Transcriber
