#include "speech/AudioRecorder.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvoren {

QByteArray AudioRecorder::wav(const Samples& samples) {
    const quint32 dataSize = static_cast<quint32>(samples.size() * 2);
    QByteArray out(44 + static_cast<qsizetype>(dataSize), Qt::Uninitialized);
    char* p = out.data();
    auto put32 = [&p](quint32 v) {
        qToLittleEndian(v, p);
        p += 4;
    };
    auto put16 = [&p](quint16 v) {
        qToLittleEndian(v, p);
        p += 2;
    };
    auto tag = [&p](const char* t) {
        std::memcpy(p, t, 4);
        p += 4;
    };
    tag("RIFF");
    put32(dataSize + 36);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(sampleRate);
    put32(sampleRate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(dataSize);
    for (const float s : samples) {
        // Truncates toward zero, as integer conversion of the scaled sample does.
        const float clamped = std::clamp(s, -1.0f, 1.0f);
        put16(static_cast<quint16>(static_cast<qint16>(clamped * 32767.0f)));
    }
    return out;
}

} // namespace talvoren
