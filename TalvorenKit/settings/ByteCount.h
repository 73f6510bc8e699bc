#pragma once

#include <QString>

namespace talvoren::ByteCount {

// A file size in decimal units, as file managers show it: "904.2 MB", "1.1 GB", "512 bytes"
// below one kilobyte.
QString fileStyle(qint64 bytes);

} // namespace talvoren::ByteCount
