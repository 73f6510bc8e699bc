// An audio or video file the user picks to transcribe: any bytes under a name the picker offers.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "platform/AudioCodec.h"

using namespace talvoren;

TALVOREN_FUZZ_TARGET(audio_file) {
    if (size < 1) return 0;
    static const char* const names[] = {"take.wav", "call.m4a",  "voice.mp3",
                                        "clip.ogg", "talk.webm", "x.flac"};
    const QString path =
        fuzz::freshFolder() + QLatin1Char('/') + QLatin1String(names[data[0] % std::size(names)]);
    fuzz::plant(path, fuzz::bytes(data + 1, size - 1));
    try {
        (void)AudioCodec::duration(path);
        (void)AudioCodec::decode(path, 16000);
    } catch (const std::exception&) {
    }
    return 0;
}
