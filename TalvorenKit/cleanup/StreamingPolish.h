#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoren {

// Decisions for a take that was cleaned up chunk by chunk while the user was still speaking.
// Pure; any thread.
namespace StreamingPolish {

struct Piece {
    QString raw;      // the chunk's transcript as it was sent to the clean-up
    QString polished; // the cleaned-up text of the chunk
    QString engine;   // the label the clean-up returned with it
    friend bool operator==(const Piece&, const Piece&) = default;
};

// Spoken self-corrections, each padded with a blank on both sides.
const QStringList& correctionCues();

// False when the whole take must be cleaned up in one go: translating, writing an e-mail, a list
// that only the whole text shows, or a self-correction that may reach back across a cut.
bool eligible(const QString& fullRaw, bool translating, bool emailTarget);

// The raw text the pieces do not cover yet, trimmed of blanks (possibly empty); none when the
// pieces do not line up with the start of the full transcript.
std::optional<QString> tail(const QString& fullRaw, const QList<Piece>& pieces);

// The parts trimmed of blanks, empty ones left out, joined with one space.
QString join(const QStringList& parts);

} // namespace StreamingPolish

} // namespace talvoren
