#include "platform/linux/IniText.h"

#include <algorithm>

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

std::optional<Cleaned> clean(QByteArrayView data, qsizetype lineCeiling) {
    Cleaned out;
    const bool bom = data.startsWith("\xef\xbb\xbf");
    qsizetype at = bom ? 3 : 0;
    qsizetype copied = at;
    bool changed = bom;
    const auto leaveOut = [&](qsizetype start, qsizetype end, qsizetype equals) {
        out.text += data.sliced(copied, start - copied);
        copied = end;
        changed = true;
        const QByteArrayView line =
            data.sliced(start, (equals >= 0 ? equals : std::min(end, start + 40)) - start);
        out.leftOut << QString::fromUtf8(line.trimmed());
    };
    while (const std::optional<Span> span = nextLine(data, at)) {
        const QByteArrayView text = data.sliced(span->start, span->length);
        // Where the line the file shows ends: the reader took the line breaks after it into the
        // entry only through an escape or an open quote, which this program never writes.
        qsizetype own = text.size();
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] == '\n' || text[i] == '\r') {
                own = i;
                break;
            }
        bool swallows = false;
        for (qsizetype i = own; i < text.size() && !swallows; ++i)
            swallows = !isBlank(text[i]);
        const qsizetype ownEnd = span->start + own;
        if (swallows) {
            leaveOut(span->start, ownEnd, span->equals >= 0 && span->equals < ownEnd ? span->equals : -1);
            at = ownEnd;
            continue;
        }
        if (span->length > lineCeiling) {
            leaveOut(span->start, span->next, span->equals);
            out.tooLong = true;
        } else if (text.startsWith('[') && !text.contains(']')) {
            // A section header not closed: read as the section the reader makes of it, which it
            // then calls a fault in the whole file.
            out.text += data.sliced(copied, span->next - copied);
            out.text += ']';
            copied = span->next;
            changed = true;
        } else if (span->equals < 0 && !text.startsWith('[')) {
            // A line without "=": the reader calls the whole file faulty.
            leaveOut(span->start, span->next, -1);
        } else if (span->equals >= 0 && !text.startsWith('[')) {
            ++out.entries;
        }
        at = span->next;
    }
    if (!changed) return std::nullopt;
    out.text += data.sliced(copied);
    return out;
}

namespace {

bool plainKey(const QString& key) {
    if (key.isEmpty()) return false;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '_' || u == '-' || u == '.';
        if (!ok) return false;
    }
    return true;
}

bool isHexDigit(char16_t u) {
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

void appendHex(QByteArray& out, char16_t u) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    char buffer[4];
    int n = 0;
    do {
        buffer[n++] = digits[u % 16];
        u /= 16;
    } while (u != 0);
    while (n > 0)
        out += buffer[--n];
}

// One value as QSettings escapes it; false for what it writes otherwise (a text with a NUL or half
// a surrogate pair).
bool appendEscaped(QByteArray& out, const QString& raw) {
    // A text starting with "@" is told apart from QSettings' own "@Type(...)" values.
    const bool marked = raw.startsWith(u'@');
    const qsizetype start = out.size();
    if (marked) out += '@';
    bool quotes = false;
    bool escapeDigit = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        const char16_t u = c.unicode();
        if (u == 0) return false;
        if (c.isSurrogate()) {
            if (!c.isHighSurrogate() || i + 1 == raw.size() || !raw[i + 1].isLowSurrogate()) return false;
            const char32_t code = QChar::surrogateToUcs4(c, raw[++i]);
            out += char(0xf0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3f));
            out += char(0x80 | ((code >> 6) & 0x3f));
            out += char(0x80 | (code & 0x3f));
            escapeDigit = false;
            continue;
        }
        if (u == ';' || u == ',' || u == '=') quotes = true;
        // After a "\\x" escape a hex digit would be read as part of it.
        if (escapeDigit && isHexDigit(u)) {
            appendHex(out, u);
            continue;
        }
        escapeDigit = false;
        if (u >= '\a' && u <= '\r') {
            // \a \b \t \n \v \f \r, which follow each other.
            out += '\\';
            out += "abtnvfr"[u - '\a'];
        } else if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u <= 0x1f) {
            appendHex(out, u);
            escapeDigit = true;
        } else if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        }
    }
    if (quotes || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
    return true;
}

} // namespace

std::optional<QByteArray> plainGeneral(const QList<std::pair<QString, QVariant>>& entries) {
    if (entries.isEmpty()) return std::nullopt;
    QList<const std::pair<QString, QVariant>*> sorted;
    sorted.reserve(entries.size());
    for (const auto& entry : entries) {
        if (!plainKey(entry.first)) return std::nullopt;
        sorted << &entry;
    }
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (qsizetype i = 1; i < sorted.size(); ++i)
        if (sorted[i - 1]->first == sorted[i]->first) return std::nullopt;
    QByteArray out("[General]\n");
    for (const auto* entry : sorted) {
        out += entry->first.toLatin1();
        out += '=';
        const QVariant& value = entry->second;
        switch (value.metaType().id()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            if (!appendEscaped(out, value.toString())) return std::nullopt;
            break;
        case QMetaType::QStringList: {
            const QStringList list = value.toStringList();
            if (list.isEmpty()) out += "@Invalid()";
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i != 0) out += ", ";
                if (!appendEscaped(out, list[i])) return std::nullopt;
            }
            break;
        }
        default:
            return std::nullopt;
        }
        out += '\n';
    }
    return out;
}

} // namespace talvoren::IniText
