/*
 * Takes a copy of the settings a meeting needs, so later changes in AppSettings don't alter these
 * fields, and builds the assistant's chooser from two of them.
 */
#include "meetings/MeetingSettings.h"

#include "settings/AppSettings.h"

namespace talvoren {

MeetingSettings MeetingSettings::from(const AppSettings& settings) {
    MeetingSettings s;
    s.provider = settings.provider();
    s.canUseCloud = settings.canUseCloud();
    s.endpoint = settings.endpoint();
    s.language = settings.language();
    s.dictionary = settings.dictionary();
    s.spokenLanguages = settings.spokenLanguages();
    s.rememberVoices = settings.rememberVoices();
    s.outputLanguage = settings.outputLanguage();
    s.meetingCleanTranscript = settings.meetingCleanTranscript();
    s.keepMeetingAudio = settings.keepMeetingAudio();
    s.regionalFormat = settings.regionalFormat();
    s.profanity = settings.profanity();
    return s;
}

Assistant::Chooser MeetingSettings::chooser() const {
    const Assistant::Choice choice{canUseCloud, endpoint};
    // The choice is captured by value, so the chooser outlives this object and gives the same
    // answer each time.
    return [choice] { return choice; };
}

} // namespace talvoren
