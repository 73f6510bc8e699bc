#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace talvoren::IniText {

// One line of a settings file as QSettings' INI reader takes it, which is not always one line of
// the file: a "\" escapes the line end after it, and a line end inside quotes is part of the value.
struct Line {
    qsizetype start = 0; // in the file's bytes, at the line's first character that is not blank
    qsizetype length = 0;
    // A section header: the section's name as the reader keys it ("" for [General]).
    std::optional<QString> section;
    // An entry: its key as the reader names it, below its section ("key", "group/key").
    std::optional<QString> key;
    // Where the entry's value starts in the file, after its "=".
    qsizetype valueStart = 0;
    // It ran to the end of the file inside an escape or quotes: text put after it would be read as
    // part of it. Every other line ends where it ends whatever follows it.
    bool open = false;
};

// Every section header and entry of `data`, in order; comments, blank lines and lines without an
// "=" are left out.
QList<Line> lines(QByteArrayView data);

// What of a settings file QSettings may be given to read, so that a line that cannot be read costs
// that line alone: a UTF-8 byte order mark before the first line is dropped (some editors write one);
// an entry that would take the lines after it into itself (a "\" at the end of its line, a quote
// never closed) is left out, cut at its own line's end, and the lines after it are read as their own;
// a line longer than `lineCeiling` bytes, or one without "=" that is no section header, is left out;
// a section header not closed is closed. None when the data needs none of it.
struct Cleaned {
    QByteArray text;
    // The keys of the entries left out, as the file names them (lines without one: their start).
    QStringList leftOut;
    bool tooLong = false; // one was left out for its length
    qsizetype entries = 0; // the entries read
};
std::optional<Cleaned> clean(QByteArrayView data, qsizetype lineCeiling);

// The text QSettings writes for these entries, byte for byte, where every key is a plain name
// (letters, digits, "_", "-", ".") and every value a text, number, truth value or list of texts;
// none otherwise, for QSettings to write. QSettings makes a buffer per character it writes, which
// for the megabytes of a long dictionary costs more than the rest of a save.
std::optional<QByteArray> plainGeneral(const QList<std::pair<QString, QVariant>>& entries);

} // namespace talvoren::IniText
