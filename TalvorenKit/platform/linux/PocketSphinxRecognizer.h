#pragma once

#include "platform/SpeechRecognizer.h"

#include <QLocale>

namespace talvoren {

// PocketSphinx with the US-English model: the one on-device recogniser Linux has. Every other
// language reports that the system has no model for it.
class PocketSphinxRecognizers : public SpeechRecognizers {
public:
    // modelDir holds "en-us/" (acoustic model), "en-us.lm.bin" and "cmudict-en-us.dict".
    // systemLocale answers for the empty identifier. previewCache is the live preview's dictionary
    // file (see PreviewDictionary); the preview's language model is kept beside it (see
    // PreviewLanguageModel). "" keeps the words in memory and the preview on the full model.
    explicit PocketSphinxRecognizers(QString modelDir = defaultModelDir(),
                                     const QLocale& systemLocale = QLocale::system(),
                                     const QString& previewCache = defaultPreviewCache());

    // There is no per-app permission on Linux: the service is authorised when it exists.
    Authorization authorizationStatus() const override { return Authorization::authorized; }
    Authorization requestAuthorization() override { return Authorization::authorized; }
    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeIdentifier) override;

    static QString defaultModelDir();
    static QString defaultPreviewCache();
    bool hasModel() const;

private:
    QString m_modelDir;
    QLocale m_systemLocale;
    std::shared_ptr<SpeechRecognizer> m_english;
};

} // namespace talvoren
