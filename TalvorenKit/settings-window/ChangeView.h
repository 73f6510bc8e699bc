#pragma once

#include "settings-window/ChangeExplainer.h"

#include <QWidget>

#include <functional>

class QTextDocument;

namespace talvoren {

// How clean-up changed one dictation: the summary sentences, the words with removals struck
// through in red and additions in green, and two ways back to the words as spoken.
class ChangeView : public QWidget {
    Q_OBJECT

public:
    // Types text into the app in front; the shell gives it the text insertion of dictation.
    using Paste = std::function<void(const QString&)>;

    ChangeView(const QString& raw, const QString& text, Paste paste = {}, QWidget* parent = nullptr);

    // The tokens as one run of styled text, each followed by a blank.
    static void render(const QList<ChangeExplainer::Token>& tokens, QTextDocument* document);

    // Puts the raw transcript on the clipboard.
    void copyRaw();
    // Hides the app so the one the user worked in comes back, then types the raw transcript.
    void pasteRaw();

private:
    QString m_raw;
    Paste m_paste;
};

} // namespace talvoren
