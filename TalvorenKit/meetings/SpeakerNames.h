#pragma once

#include "meetings/MeetingSettings.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace talvoren {

class OnDeviceLanguageModel;

// First names for generic speaker labels, where the transcript makes them plain.
namespace SpeakerNames {

// Label to name for some of `labels`, never another key. Blocking; never fails: every problem
// gives an empty map.
QMap<QString, QString> resolve(const QString& transcript, const QStringList& labels,
                               const MeetingSettings& settings);
QMap<QString, QString> resolve(const QString& transcript, const QStringList& labels,
                               const MeetingSettings& settings, OnDeviceLanguageModel& onDevice);
// The names a model reply gives the labels, after every check.
QMap<QString, QString> read(const QString& reply, const QStringList& labels);
// Whether a name may stand as a speaker label in a transcript line.
bool isUsableName(const QString& name);

} // namespace SpeakerNames

} // namespace talvoren
