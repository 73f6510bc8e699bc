// The on-device models' own files as a download, a damaged disk or another program may leave
// them: the Whisper tokenizer (then the decoding of ids it names), and the Indian-languages
// recogniser's tables. The first byte picks the file.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "speech/IndicSpeech.h"
#ifdef TALVOREN_HAVE_ONNXRUNTIME
#include "speech/WhisperModel.h"
#endif

using namespace talvoren;

TALVOREN_FUZZ_TARGET(model_files) {
    if (size < 1) return 0;
    static const char* const names[] = {"tokenizer.json", "vocab.json", "language_masks.json", "window.f32"};
    const int kind = data[0] % int(std::size(names));
    const QString path = fuzz::freshFolder() + QLatin1Char('/') + QLatin1String(names[kind]);
    fuzz::plant(path, fuzz::bytes(data + 1, size - 1));
    try {
        switch (kind) {
        case 0: {
#ifdef TALVOREN_HAVE_ONNXRUNTIME
            const WhisperTokenizer tokenizer(path);
            // Every id it names, and some it does not, decoded as a transcription would.
            std::vector<int64_t> ids{tokenizer.startOfTranscript,
                                     tokenizer.transcribe,
                                     tokenizer.noTimestamps,
                                     -1,
                                     tokenizer.size(),
                                     tokenizer.size() - 1,
                                     0};
            for (auto it = tokenizer.timestamps.begin(); it != tokenizer.timestamps.end(); ++it)
                ids.push_back(it.key());
            (void)tokenizer.decode(ids);
            (void)WhisperTokenizer::byteLevel(QStringLiteral("caf\u00e9 \U0001F600"));
#endif
            break;
        }
        case 1:
            (void)IndicSpeech::readVocabulary(path);
            break;
        case 2:
            (void)IndicSpeech::readLanguageMasks(path);
            break;
        default:
            (void)IndicSpeech::readFloats(path);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
