#pragma once

#include "settings/FocusContext.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace talvoren {

class AccessibleElement;

// Learns words from the corrections the user makes by hand after a dictation: 15 s after text
// went into a field it reads the field again, lines the dictated words up against what is there
// now, and reports the words that were fixed. Main thread.
class CorrectionLearner : public QObject {
    Q_OBJECT

public:
    static constexpr int checkDelayMs = 15000;
    static constexpr qsizetype anchorLength = 40;
    static constexpr qsizetype valueLimit = 50000;

    struct Pending {
        std::shared_ptr<AccessibleElement> element;
        QString anchor;   // the last 40 characters before the caret when the text went in
        QString inserted; // trimmed
    };

    // `delayMs` is how long after an insertion the field is read again.
    explicit CorrectionLearner(int delayMs = checkDelayMs, QObject* parent = nullptr);

    std::function<void(const QString&)> onLearn;

    // Watches one insertion, after judging the one watched so far.
    void track(const QString& inserted, const FocusContext& context);
    // Judges the watched insertion now.
    void check();
    bool isWatching() const { return m_pending.has_value(); }

    // The words the user fixed in `current`, the field's whole text now. No system access.
    static QStringList learnedWords(const QString& inserted, const QString& anchor, const QString& current);

    static QStringList tokens(const QString& text);
    static bool isCaseFix(const QString& oldWord, const QString& newWord, bool atStart);
    static bool isDistinctive(const QString& word);
    static const QSet<QString>& commonWords();

private:
    std::optional<Pending> m_pending;
    QTimer m_checkWork;
};

} // namespace talvoren
