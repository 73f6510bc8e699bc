#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <optional>

namespace talvoren {

// The optional on-device recogniser of 22 Indian languages: its fixed catalogue.
namespace IndicSpeech {

struct ModelFile {
    const char* name;
    qint64 size;
    const char* sha256; // lower-case hex of the published release; empty where not pinned
};

// The languages the model recognises; exact, case-sensitive codes.
const QSet<QString>& languages();
// The seven files, in download order.
const QList<ModelFile>& files();
qint64 totalSize();

// <app data>/Talvoren/Models/IndicConformer; computed on each use, never created by reading it.
QString folder();
// "encoder-int8.onnx", else a hand-placed "encoder.onnx"; none when neither exists.
std::optional<QString> encoderPath();
// Existence alone counts: sizes and digests are checked when downloading.
bool isInstalled();

bool suitsSpeaker(const QStringList& spokenLanguages);
// True when the text holds a word of two or more ASCII letters and nothing else.
bool mixesEnglish(const QString& text);
QString sizeLabel();

class Failure : public std::exception {
public:
    enum class Kind { unsupported, badModel, notInstalled };

    static Failure unsupported(const QString& code) { return Failure(Kind::unsupported, code); }
    static Failure badModel(const QString& detail) { return Failure(Kind::badModel, detail); }
    static Failure notInstalled() { return Failure(Kind::notInstalled, {}); }

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString message() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Failure(Kind kind, QString detail);
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

} // namespace IndicSpeech

} // namespace talvoren
