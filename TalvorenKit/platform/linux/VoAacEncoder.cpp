// A take's AAC file. VisualOn's encoder is a small library of its own: encoding a take with it
// does not map FFmpeg and the sixty-odd libraries Debian's FFmpeg links, 17 MB of the app's
// memory at the moment the user lets go of the talk key.
#include "platform/AudioCodec.h"
#include "platform/linux/Mp4AudioFile.h"

#include <vo-aacenc/cmnMemory.h>
#include <vo-aacenc/voAAC.h>

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace talvoren::AudioCodec {

namespace {

constexpr int64_t frameSize = 1024;
// The encoder's packet k holds the audio from k * frameSize - 1600 on. The take is fed after
// `lead` samples of silence so that its start falls on a packet's: the two packets before it are
// what the file's edit list skips, whole, as decoders best handle it (FFmpeg drops a take of a few
// hundred samples whose start falls inside its last packet).
constexpr int64_t priming = 2 * frameSize;
constexpr int64_t lead = priming - 1600;

// The take is cut into pieces that encoders on several threads encode at once. An encoder that
// starts part-way in is first fed `warmUp` frames of the audio before its piece, so that its
// window and rate decisions have settled when its packets start being kept.
constexpr int64_t warmUp = 16;
constexpr int64_t framesPerPiece = 120; // about 8 s at 16 kHz: shorter takes gain nothing
constexpr int64_t maxPieces = 6;
std::atomic<int> mostEncoders{0};

class Encoder {
public:
    Encoder(int sampleRate, int bitRate) {
        static VO_MEM_OPERATOR memory{cmnMemAlloc, cmnMemFree,    cmnMemSet, cmnMemCopy,
                                      cmnMemCheck, cmnMemCompare, cmnMemMove};
        VO_CODEC_INIT_USERDATA user{};
        user.memflag = VO_IMF_USERMEMOPERATOR;
        user.memData = &memory;
        if (voGetAACEncAPI(&m_api) != VO_ERR_NONE ||
            m_api.Init(&m_handle, VO_AUDIO_CodingAAC, &user) != VO_ERR_NONE) {
            m_handle = nullptr;
            return;
        }
        AACENC_PARAM param{sampleRate, bitRate, 1, 0}; // mono, raw packets: the file holds their framing
        if (m_api.SetParam(m_handle, VO_PID_AAC_ENCPARAM, &param) != VO_ERR_NONE) {
            m_api.Uninit(m_handle);
            m_handle = nullptr;
        }
    }
    ~Encoder() {
        if (m_handle) m_api.Uninit(m_handle);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool ready() const { return m_handle != nullptr; }

    // Frame `index` of the take (silence before and past it) in, its packet out; false when the encoder
    // refuses it or gives no packet for it.
    bool encode(std::span<const float> samples, int64_t index, QByteArray& packet) {
        std::array<int16_t, frameSize> pcm{};
        const int64_t from = index * frameSize - lead;
        const int64_t first = std::clamp<int64_t>(-from, 0, frameSize);
        const int64_t end = std::clamp<int64_t>(int64_t(samples.size()) - from, 0, frameSize);
        for (int64_t i = first; i < end; ++i) {
            const float s = samples[size_t(from + i)];
            // Not a number counts as silence; anything past full scale is held at it.
            pcm[size_t(i)] = std::isnan(s) ? 0 : int16_t(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        }
        VO_CODECBUFFER in{reinterpret_cast<VO_PBYTE>(pcm.data()), VO_U32(sizeof pcm), 0};
        if (m_api.SetInputData(m_handle, &in) != VO_ERR_NONE) return false;
        // An AAC packet of one channel is at most 6144 bits.
        std::array<uint8_t, 768 + 64> out{};
        VO_CODECBUFFER encoded{out.data(), VO_U32(out.size()), 0};
        VO_AUDIO_OUTPUTINFO info{};
        if (m_api.GetOutputData(m_handle, &encoded, &info) != VO_ERR_NONE || encoded.Length == 0)
            return false;
        packet = QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(encoded.Length));
        return true;
    }

private:
    VO_AUDIO_CODECAPI m_api{};
    VO_HANDLE m_handle = nullptr;
};

// Packets [keepFrom, keepTo) into their places in `packets`, by an encoder that starts warmUp
// frames earlier. False when the encoder fails.
bool encodePiece(std::span<const float> samples, int sampleRate, int bitRate, int64_t keepFrom,
                 int64_t keepTo, std::vector<QByteArray>& packets) {
    Encoder encoder(sampleRate, bitRate);
    if (!encoder.ready()) return false;
    QByteArray packet;
    for (int64_t k = std::max<int64_t>(0, keepFrom - warmUp); k < keepTo; ++k) {
        if (!encoder.encode(samples, k, packet)) return false;
        if (k >= keepFrom) packets[size_t(k)] = std::move(packet);
    }
    return true;
}

bool encodeAll(std::span<const float> samples, int sampleRate, int bitRate, int64_t pieces,
               std::vector<QByteArray>& packets) {
    const auto count = int64_t(packets.size());
    std::vector<std::future<bool>> running;
    for (int64_t k = 0; k < pieces; ++k)
        running.push_back(std::async(std::launch::async, [=, &packets] {
            return encodePiece(samples, sampleRate, bitRate, count * k / pieces, count * (k + 1) / pieces,
                               packets);
        }));
    bool ok = true;
    for (auto& r : running)
        ok = r.get() && ok;
    return ok;
}

} // namespace

int setMostEncoders(int count) {
    return mostEncoders.exchange(std::max(0, count));
}

bool writeAAC(std::span<const float> samples, int sampleRate, int bitRate, const QString& path) {
    Mp4Audio::AacTrack track;
    track.sampleRate = sampleRate;
    track.bitRate = bitRate;
    track.priming = priming;
    track.samples = int64_t(samples.size());
    track.packets.resize(size_t((track.samples + priming + frameSize - 1) / frameSize));

    const int most = mostEncoders.load();
    const int64_t threads = most > 0 ? most : std::max<int64_t>(1, std::thread::hardware_concurrency());
    const int64_t pieces =
        std::clamp<int64_t>(int64_t(track.packets.size()) / framesPerPiece, 1, std::min(maxPieces, threads));
    if (!encodeAll(samples, sampleRate, bitRate, pieces, track.packets)) return false;
    const std::optional<QByteArray> head = Mp4Audio::fileHead(track);
    if (!head) return false;

    QFile file(path);
    // Private from the start: it holds the user's voice.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw AudioFileError(QStringLiteral("Could not open %1: %2").arg(path, file.errorString()));
    bool written = file.write(*head) == head->size();
    for (const QByteArray& p : track.packets)
        written = written && file.write(p) == p.size();
    if (!written || !file.flush())
        throw AudioFileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw AudioFileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace talvoren::AudioCodec
