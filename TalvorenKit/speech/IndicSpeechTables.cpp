// The Indian-languages recogniser's tables beside its model: the feature window and filters, the
// word pieces of each language and the decoder columns each language may use.
#include "speech/IndicSpeech.h"

#include "platform/Folders.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace talvoren::IndicSpeech {

namespace {

// The model's tables and word lists are under a megabyte; anything far past that is not theirs.
constexpr qint64 maxTableBytes = 16 * 1024 * 1024;

QByteArray readTable(const QString& path) {
    const Folders::SmallFile file = Folders::readSmallFile(path, maxTableBytes);
    if (file.status != Folders::SmallFile::Status::ok)
        throw Failure::badModel(QFileInfo(path).fileName() + QStringLiteral(" couldn't be read"));
    return file.data;
}

QJsonObject readObject(const QString& path) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(readTable(path), &error);
    if (!doc.isObject())
        throw Failure::badModel(QFileInfo(path).fileName() + QStringLiteral(" isn't valid JSON"));
    return doc.object();
}

} // namespace

std::vector<float> readFloats(const QString& path) {
    const QByteArray bytes = readTable(path);
    std::vector<float> values(size_t(bytes.size() / 4));
    // A file of fewer than four bytes holds no value, and gives an empty table.
    if (!values.empty()) std::memcpy(values.data(), bytes.constData(), values.size() * 4);
    return values;
}

QHash<QString, QStringList> readVocabulary(const QString& path) {
    QHash<QString, QStringList> vocabulary;
    const QJsonObject vocab = readObject(path);
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        QStringList pieces;
        for (const QJsonValue& v : it.value().toArray())
            pieces << v.toString();
        vocabulary.insert(it.key(), pieces);
    }
    return vocabulary;
}

QHash<QString, std::vector<int64_t>> readLanguageMasks(const QString& path) {
    QHash<QString, std::vector<int64_t>> columnsOf;
    const QJsonObject masks = readObject(path);
    for (auto it = masks.begin(); it != masks.end(); ++it) {
        std::vector<int64_t> columns;
        const QJsonArray flags = it.value().toArray();
        for (qsizetype i = 0; i < flags.size(); ++i)
            if (flags[i].toBool()) columns.push_back(int64_t(i));
        columnsOf.insert(it.key(), columns);
    }
    return columnsOf;
}

} // namespace talvoren::IndicSpeech
