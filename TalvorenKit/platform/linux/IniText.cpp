#include "platform/linux/IniText.h"

namespace talvoren::IniText {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1; // the first "=" outside quotes, in the data
    qsizetype next = 0;    // where the following line's search begins
};

// The next line from `from`, as the reader splits them: blank lines and comments are skipped, a
// ";" outside quotes ends the line (the rest of it is a comment), a "\" takes the character after
// it (a line end too, with the "\r" or "\n" paired with it), and quotes hold line ends. None at
// the end of the data.
std::optional<Span> nextLine(QByteArrayView data, qsizetype from) {
    const qsizetype size = data.size();
    Span line;
    line.start = from;
    while (line.start < size && isBlank(data[line.start]))
        ++line.start;
    bool quoted = false;
    qsizetype i = line.start;
    while (i < size) {
        const char c = data[i++];
        if (c == '=') {
            if (!quoted && line.equals < 0) line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                if (i < size) {
                    const char after = data[i];
                    if ((escaped == '\n' && after == '\r') || (escaped == '\r' && after == '\n')) ++i;
                }
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == line.start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isBlank(data[i]))
                    ++i;
                line.start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    line.next = i;
    line.length = i - line.start;
    if (line.length <= 0) return std::nullopt;
    return line;
}

// A key or section name as the reader decodes it: "\" is the group separator "/", "%XX" and
// "%UXXXX" are characters by their hexadecimal code.
QString unescapedKey(QByteArrayView key) {
    const QString decoded = QString::fromUtf8(key);
    const qsizetype size = decoded.size();
    QString result;
    result.reserve(size);
    qsizetype i = 0;
    while (i < size) {
        const QChar c = decoded.at(i);
        if (c == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == size - 1) {
            result += c;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (decoded.at(first) == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code =
            first + digits > size ? 0 : QStringView(decoded).sliced(first, digits).toUShort(&ok, 16);
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// Whether text put after the line would be read as part of it.
bool runsOn(QByteArrayView line) {
    const QByteArray followed = line.toByteArray() + "\nx=1\n";
    const std::optional<Span> again = nextLine(followed, 0);
    return again && again->length != line.size();
}

} // namespace

QList<Line> lines(QByteArrayView data) {
    QList<Line> found;
    qsizetype at = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    QString section;
    while (const std::optional<Span> span = nextLine(data, at)) {
        at = span->next;
        const QByteArrayView text = data.sliced(span->start, span->length);
        Line line;
        line.start = span->start;
        line.length = span->length;
        line.open = span->next == data.size() && runsOn(text);
        if (text.startsWith('[')) {
            qsizetype end = text.indexOf(']');
            if (end < 0) end = text.size();
            const QByteArrayView name = text.first(end).sliced(1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QString::fromLatin1(name.sliced(1)) + u'/';
            else
                section = unescapedKey(name) + u'/';
            line.section = section.isEmpty() ? section : section.chopped(1);
            found << line;
            continue;
        }
        if (span->equals < 0) continue;
        line.key = section + unescapedKey(data.sliced(span->start, span->equals - span->start).trimmed());
        line.valueStart = span->equals + 1;
        found << line;
    }
    return found;
}

} // namespace talvoren::IniText
