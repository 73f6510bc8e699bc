/*
 * Describes the on-device model as a set of files: which ones there are, how large, where they
 * live and whether enough of them are present to run. One table gives both the list to download
 * and the total size, while presence is looked up on disk at each call, so an answer can change
 * between calls. Also here are the test for English words in a text and the wording of the model's
 * errors.
 */
#include "speech/IndicSpeech.h"

#include "platform/Folders.h"
#include "settings/ByteCount.h"
#include "settings/Languages.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace talvoren::IndicSpeech {

const QSet<QString>& languages() { return Languages::indicSpeech(); }

const QList<ModelFile>& files() {
    static const QList<ModelFile> table{
        {"encoder-int8.onnx", 880064428, ""},
        {"ctc_decoder.onnx", 23095918, ""},
        {"language_masks.json", 862011, ""},
        {"vocab.json", 96743, ""},
        {"mel_filters.f32", 82240, ""},
        {"window.f32", 1600, ""},
        {"LICENSE", 1073, ""},
    };
    return table;
}

// The rows add up to 904,204,013 bytes. The download divides by this sum for its progress, so a
// row's size must follow its file.
qint64 totalSize() {
    qint64 total = 0;
    for (const ModelFile& f : files()) total += f.size;
    return total;
}

QString folder() { return Folders::appData() + QStringLiteral("/Models/IndicConformer"); }

std::optional<QString> encoderPath() {
    const QDir dir(folder());
    // The order is the preference: with both files present, the int8 one is used.
    for (const char* name : {"encoder-int8.onnx", "encoder.onnx"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        if (QFileInfo::exists(path)) return path;
    }
    return std::nullopt;
}

bool isInstalled() {
    if (!encoderPath()) return false;
    const QDir dir(folder());
    // LICENSE is left out because running the model doesn't need it. Either encoder name will do,
    // so a hand-placed encoder.onnx with these five files counts as installed.
    for (const char* name : {"ctc_decoder.onnx", "vocab.json", "language_masks.json", "mel_filters.f32", "window.f32"})
        if (!QFileInfo::exists(dir.filePath(QString::fromLatin1(name)))) return false;
    return true;
}

bool suitsSpeaker(const QStringList& spokenLanguages) { return Languages::suitsIndicSpeech(spokenLanguages); }

bool mixesEnglish(const QString& text) {
    static const QRegularExpression nonLetters(QStringLiteral("[^\\p{L}\\p{M}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    // Marks stay with their letter, so an accented letter written as two code points is one
    // non-ASCII letter, not an ASCII letter and a separator.
    for (const QString& word : text.split(nonLetters, Qt::SkipEmptyParts)) {
        // Single letters such as "A" or "I" don't count as English. Digits separate words too, so
        // "B2B" is two single letters and gives false, while "office" gives true.
        if (word.size() < 2) continue;
        bool ascii = true;
        for (const QChar c : word) {
            const char16_t u = c.unicode();
            if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) {
                ascii = false;
                break;
            }
        }
        if (ascii) return true;
    }
    return false;
}

// The size of the full set, even when some files are already in place.
QString sizeLabel() { return ByteCount::fileStyle(totalSize()); }

Failure::Failure(Kind kind, QString detail) : m_kind(kind), m_detail(std::move(detail)) {
    // Set in the body, once the kind and detail that message() reads are stored; what() then only
    // returns these bytes.
    m_what = message().toUtf8();
}

QString Failure::message() const {
    switch (m_kind) {
    case Kind::unsupported: return QStringLiteral("The Indian-languages model doesn't support ") + m_detail;
    case Kind::badModel: return QStringLiteral("The Indian-languages model couldn't run: ") + m_detail;
    case Kind::notInstalled: return QStringLiteral("The Indian-languages speech model isn't downloaded");
    }
    return {};
}

} // namespace talvoren::IndicSpeech
