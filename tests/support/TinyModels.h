#pragma once

#include <QJsonArray>
#include <QString>

namespace talvoren::TinyModels {

// Builds the ONNX models the entries ask for (see models/make_models.py) with the system's python3
// and its onnx package. Returns an error text, empty on success.
QString make(const QJsonArray& entries);

} // namespace talvoren::TinyModels
