#pragma once

#include "meetings/VoiceBook.h"

#include <QWidget>

class QVBoxLayout;

namespace talvoren {

// The people whose voices were learned in meetings, with "Forget" for one and for all.
class RememberedVoices : public QWidget {
public:
    explicit RememberedVoices(VoiceStore& voices, QWidget* parent = nullptr);

    // By name, plain character-code order, stable; the stored order is not changed.
    static QList<VoiceBook::Person> displayOrder(const QList<VoiceBook::Person>& people);
    // "· 1 meeting", "· 2 meetings".
    static QString meetingCount(qint64 meetings);
    // Removes every person with this name, ignoring letter case, and saves.
    void forget(const QString& name);
    void forgetAll();
    QStringList shownNames() const;

private:
    void rebuild();

    VoiceStore& m_voices;
    QVBoxLayout* m_rows;
    QStringList m_shown;
};

} // namespace talvoren
