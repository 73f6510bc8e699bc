#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// Reading the evaluations' hand-written case files: every fault is thrown as a
// std::runtime_error that names the case and the key.
namespace talvoren::CaseFile {

[[noreturn]] void fail(const QString& message);
// The objects of a JSON array; `name` names the file in the messages.
QList<QJsonObject> objects(const QByteArray& json, const QString& name);
// The case's place in the file, for messages: "case 3".
QString where(qsizetype index);
// A JSON null counts as absent.
std::optional<QString> text(const QJsonObject& object, const char* key, const QString& where);
QString required(const QJsonObject& object, const char* key, const QString& where);
std::optional<QStringList> texts(const QJsonObject& object, const char* key, const QString& where);

} // namespace talvoren::CaseFile
