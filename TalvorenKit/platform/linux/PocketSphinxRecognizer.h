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
    // shippedPreview is the folder of the copies of both made with the app (writePreviewFiles), used
    // while they match the model files.
    explicit PocketSphinxRecognizers(QString modelDir = defaultModelDir(),
                                     const QLocale& systemLocale = QLocale::system(),
                                     const QString& previewCache = defaultPreviewCache(),
                                     const QString& shippedPreview = defaultShippedPreview());

    // There is no per-app permission on Linux: the service is authorised when it exists.
    Authorization authorizationStatus() const override { return Authorization::authorized; }
    Authorization requestAuthorization() override { return Authorization::authorized; }
    std::shared_ptr<SpeechRecognizer> recognizer(const QString& localeIdentifier) override;

    static QString defaultModelDir();
    static QString defaultPreviewCache();
    // share/talvoren/speech beside the program's folder; empty without an application object.
    static QString defaultShippedPreview();
    // Works out the preview's word list and language model into `folder`, as the app's build does, so
    // that a new install's first takes need not. False when the model files cannot be read.
    static bool writePreviewFiles(const QString& folder, const QString& modelDir = defaultModelDir());
    bool hasModel() const;

private:
    QString m_modelDir;
    QLocale m_systemLocale;
    std::shared_ptr<SpeechRecognizer> m_english;
};

} // namespace talvoren
