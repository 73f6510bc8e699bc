#pragma once

#include "support/TestAudio.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace talvoren::testing {

// Two synthetic people for the voice tests: espeak-ng's male and female variants at different
// pitches, saying turns long enough (about 8 s) for a steady print.
struct Voice {
    QString name;
    int pitch;
};
inline const Voice low{QStringLiteral("en-us"), 25};
inline const Voice high{QStringLiteral("en+f4"), 85};

inline const QStringList& turnTexts() {
    static const QStringList texts{
        QStringLiteral(
            "Good morning everyone, thanks for joining the planning call today. We have a lot to cover, "
            "so let us get going with the first item on the list."),
        QStringLiteral(
            "Happy to be here. I have looked at the numbers from last quarter, and they are better than "
            "we expected, especially in the north region."),
        QStringLiteral(
            "Great, then let us start with the budget and the hiring plan. I would like to know how many "
            "people we can bring on before the summer."),
    };
    return texts;
}

inline std::vector<float> say(const Voice& voice, qsizetype text) {
    return spoken(turnTexts().at(text), voice.name, voice.pitch);
}

} // namespace talvoren::testing
