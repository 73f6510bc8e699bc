#pragma once

#include "cleanup/Assistant.h"
#include "cleanup/ProfanityMode.h"
#include "settings/Provider.h"
#include "settings/ProviderEndpoint.h"
#include "settings/SharedTypes.h"

#include <QString>
#include <QStringList>

namespace talvoren {

class AppSettings;

// The settings the meetings work reads, taken together on the main thread so that the long
// work off it never touches the settings object.
struct MeetingSettings {
    Provider provider = Provider::local;
    bool canUseCloud = false;
    ProviderEndpoint endpoint;
    QString language;
    QStringList dictionary;
    QStringList spokenLanguages;
    bool rememberVoices = true;
    QString outputLanguage;
    bool meetingCleanTranscript = true;
    bool keepMeetingAudio = false;
    RegionalFormat regionalFormat = RegionalFormat::none;
    ProfanityMode profanity = ProfanityMode::cleanUp;

    // Main thread.
    static MeetingSettings from(const AppSettings& settings);
    // The model choice these settings make, for the language-model gateway.
    Assistant::Chooser chooser() const;
};

} // namespace talvoren
