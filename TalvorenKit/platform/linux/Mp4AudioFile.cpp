#include "platform/linux/Mp4AudioFile.h"

#include <QtEndian>

#include <array>
#include <limits>

namespace talvoren::Mp4Audio {

namespace {

constexpr int64_t samplesPerPacket = 1024;

// Big-endian writing into a growing buffer, and boxes whose size is filled in once they are closed.
class Boxes {
public:
    void u8(uint8_t v) { m_bytes.append(char(v)); }
    void u16(uint16_t v) {
        u8(uint8_t(v >> 8));
        u8(uint8_t(v));
    }
    void u24(uint32_t v) {
        u8(uint8_t(v >> 16));
        u16(uint16_t(v));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    void tag(const char (&type)[5]) { m_bytes.append(type, 4); }
    void zeros(int count) { m_bytes.append(count, '\0'); }
    void bytes(const QByteArray& b) { m_bytes.append(b); }

    void open(const char (&type)[5]) {
        m_open.push_back(m_bytes.size());
        u32(0);
        tag(type);
    }
    void openFull(const char (&type)[5], uint8_t version = 0, uint32_t flags = 0) {
        open(type);
        u8(version);
        u24(flags);
    }
    void close() {
        const qsizetype at = m_open.back();
        m_open.pop_back();
        qToBigEndian(uint32_t(m_bytes.size() - at), m_bytes.data() + at);
    }
    // The identity matrix of the movie and track headers.
    void matrix() {
        for (const uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
            u32(v);
    }

    qsizetype size() const { return m_bytes.size(); }
    QByteArray take() { return std::move(m_bytes); }

private:
    QByteArray m_bytes;
    std::vector<qsizetype> m_open;
};

std::optional<uint8_t> frequencyIndex(int sampleRate) {
    static constexpr std::array<int, 13> rates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                               22050, 16000, 12000, 11025, 8000,  7350};
    for (size_t i = 0; i < rates.size(); ++i)
        if (rates[i] == sampleRate) return uint8_t(i);
    return std::nullopt;
}

// The elementary stream descriptor: MPEG-4 audio, and the decoder's two-byte set-up (AAC-LC, the
// rate's index, the channels).
void esds(Boxes& b, const Mp4Audio::AacTrack& track, uint8_t rateIndex, uint32_t averageBitRate,
          uint32_t largestPacket) {
    const uint16_t audioConfig =
        uint16_t((2u << 11) | (uint32_t(rateIndex) << 7) | (uint32_t(track.channels) << 3));
    b.openFull("esds");
    // Every descriptor here is short enough for a one-byte length.
    b.u8(0x03); // ES_Descriptor
    b.u8(3 + 15 + 4 + 3);
    b.u16(1); // ES_ID
    b.u8(0);
    b.u8(0x04); // DecoderConfigDescriptor
    b.u8(13 + 4);
    b.u8(0x40);               // MPEG-4 audio
    b.u8((0x05 << 2) | 0x01); // an audio stream
    b.u24(largestPacket);
    b.u32(averageBitRate); // the most any second holds is not worked out: the average stands in
    b.u32(averageBitRate);
    b.u8(0x05); // DecoderSpecificInfo
    b.u8(2);
    b.u16(audioConfig);
    b.u8(0x06); // SLConfigDescriptor
    b.u8(1);
    b.u8(0x02);
    b.close();
}

} // namespace

std::optional<QByteArray> fileHead(const AacTrack& track) {
    const std::optional<uint8_t> rateIndex = frequencyIndex(track.sampleRate);
    if (!rateIndex || (track.channels != 1 && track.channels != 2) || track.samples < 0 || track.priming < 0)
        return std::nullopt;
    const int64_t coded = int64_t(track.packets.size()) * samplesPerPacket;
    if (track.priming + track.samples > coded) return std::nullopt;
    int64_t payload = 0;
    uint32_t largest = 0;
    for (const QByteArray& p : track.packets) {
        payload += p.size();
        largest = std::max(largest, uint32_t(p.size()));
    }
    constexpr int64_t limit = std::numeric_limits<uint32_t>::max();
    // Durations are 32-bit in the version 0 boxes written here: about 74 hours at 16 kHz.
    if (coded > limit) return std::nullopt;
    const uint32_t averageBitRate =
        track.samples > 0 ? uint32_t(std::min<int64_t>(limit, payload * 8 * track.sampleRate / track.samples))
                          : uint32_t(track.bitRate);

    Boxes b;
    b.open("ftyp");
    b.tag("M4A ");
    b.u32(0x200);
    b.tag("M4A ");
    b.tag("isom");
    b.tag("iso2");
    b.close();

    // The movie's time scale is the track's, so every duration is exact in samples.
    const auto rate = uint32_t(track.sampleRate);
    const auto length = uint32_t(track.samples);
    b.open("moov");
    b.openFull("mvhd");
    b.u32(0); // created
    b.u32(0); // modified
    b.u32(rate);
    b.u32(length);
    b.u32(0x00010000); // rate 1.0
    b.u16(0x0100);     // full volume
    b.zeros(10);
    b.matrix();
    b.zeros(24);
    b.u32(2); // next track id
    b.close();

    b.open("trak");
    b.openFull("tkhd", 0, 0x3); // enabled, in the movie
    b.u32(0);
    b.u32(0);
    b.u32(1); // track id
    b.u32(0);
    b.u32(length);
    b.zeros(8);
    b.u16(0); // layer
    b.u16(1); // alternate group: audio
    b.u16(0x0100);
    b.u16(0);
    b.matrix();
    b.u32(0); // width
    b.u32(0); // height
    b.close();

    // What is played: the samples after the encoder's delay, up to the end of the audio.
    b.open("edts");
    b.openFull("elst");
    b.u32(1);
    b.u32(length);
    b.u32(uint32_t(track.priming));
    b.u32(0x00010000);
    b.close();
    b.close();

    b.open("mdia");
    b.openFull("mdhd");
    b.u32(0);
    b.u32(0);
    b.u32(rate);
    b.u32(uint32_t(coded));
    b.u16(0x55c4); // "und"
    b.u16(0);
    b.close();
    b.openFull("hdlr");
    b.u32(0);
    b.tag("soun");
    b.zeros(12);
    b.bytes(QByteArrayLiteral("SoundHandler"));
    b.u8(0);
    b.close();

    b.open("minf");
    b.openFull("smhd");
    b.u32(0);
    b.close();
    b.open("dinf");
    b.openFull("dref");
    b.u32(1);
    b.openFull("url ", 0, 0x1); // the data is in this file
    b.close();
    b.close();
    b.close();

    b.open("stbl");
    b.openFull("stsd");
    b.u32(1);
    b.open("mp4a");
    b.zeros(6);
    b.u16(1); // data reference
    b.zeros(8);
    b.u16(uint16_t(track.channels));
    b.u16(16);
    b.u32(0);
    b.u32(rate << 16);
    esds(b, track, *rateIndex, averageBitRate, largest);
    b.close();
    b.close();

    b.openFull("stts");
    b.u32(1);
    b.u32(uint32_t(track.packets.size()));
    b.u32(uint32_t(samplesPerPacket));
    b.close();
    // One chunk: the packets lie one after another in the media box.
    b.openFull("stsc");
    b.u32(1);
    b.u32(1);
    b.u32(uint32_t(track.packets.size()));
    b.u32(1);
    b.close();
    b.openFull("stsz");
    b.u32(0);
    b.u32(uint32_t(track.packets.size()));
    for (const QByteArray& p : track.packets)
        b.u32(uint32_t(p.size()));
    b.close();
    b.openFull("stco");
    b.u32(1);
    const qsizetype chunkOffsetAt = b.size();
    b.u32(0);
    b.close();

    b.close(); // stbl
    b.close(); // minf
    b.close(); // mdia
    b.close(); // trak
    b.close(); // moov

    const int64_t mediaStart = b.size() + 8;
    if (mediaStart + payload > limit) return std::nullopt;
    QByteArray head = b.take();
    qToBigEndian(uint32_t(mediaStart), head.data() + chunkOffsetAt);
    QByteArray mdat(8, '\0');
    qToBigEndian(uint32_t(8 + payload), mdat.data());
    mdat.replace(4, 4, "mdat", 4);
    head.append(mdat);
    return head;
}

} // namespace talvoren::Mp4Audio
