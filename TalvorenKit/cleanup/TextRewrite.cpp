#include "cleanup/TextRewrite.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace talvoren::TextRewrite {

namespace {

QRegularExpression::PatternOptions optionsFor(Case sensitivity) {
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (sensitivity == Case::insensitive) options |= QRegularExpression::CaseInsensitiveOption;
    return options;
}

// Text below U+0300 holds no combining marks or surrogates, so each code unit is one character there
// (a CR LF pair aside, which the transforms never count).
bool isSimple(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x300) return false;
    return true;
}

} // namespace

QRegularExpression fixed(QStringView pattern, Case sensitivity) {
    QRegularExpression re(pattern.toString(), optionsFor(sensitivity));
    if (!re.isValid())
        qFatal("Text pattern does not compile: %s (%s)", qPrintable(pattern.toString()),
               qPrintable(re.errorString()));
    re.optimize();
    return re;
}

std::optional<QRegularExpression> built(const QString& pattern, Case sensitivity) {
    QRegularExpression re(pattern, optionsFor(sensitivity));
    if (!re.isValid()) return std::nullopt;
    re.optimize();
    return re;
}

QString expand(const QRegularExpressionMatch& match, QStringView tmpl) {
    QString out;
    out.reserve(tmpl.size() + 16);
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        const QChar c = tmpl[i];
        if (c == u'$' && i + 1 < tmpl.size() && tmpl[i + 1] >= u'1' && tmpl[i + 1] <= u'9') {
            const int group = tmpl[i + 1].unicode() - u'0';
            if (group <= match.lastCapturedIndex()) out += match.capturedView(group);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QStringList matches(const QString& text, const QRegularExpression& re) {
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(0);
    return out;
}

QStringList matches(const QString& text, const QString& pattern) {
    const std::optional<QRegularExpression> re = built(pattern, Case::sensitive);
    return re ? matches(text, *re) : QStringList();
}

QString replaceEach(const QString& text, const QRegularExpression& re, const Handler& handler) {
    auto it = re.globalMatch(text);
    if (!it.hasNext()) return text;
    QString out;
    qsizetype copied = 0;
    bool changed = false;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        std::optional<QString> replacement = handler(match);
        if (!replacement) continue;
        out.reserve(text.size() + 16);
        out += QStringView(text).mid(copied, match.capturedStart() - copied);
        out += *replacement;
        copied = match.capturedEnd();
        changed = true;
    }
    if (!changed) return text;
    out += QStringView(text).mid(copied);
    return out;
}

QString replaceAll(const QString& text, const QRegularExpression& re, QStringView tmpl) {
    return replaceEach(text, re, [tmpl](const QRegularExpressionMatch& m) { return expand(m, tmpl); });
}

QList<QStringView> characters(QStringView text) {
    QList<QStringView> out;
    out.reserve(text.size());
    if (isSimple(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            out.append(text.mid(i, 1));
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

qsizetype characterCount(QStringView text) {
    if (isSimple(text)) return text.size();
    return characters(text).size();
}

int editDistance(QStringView a, QStringView b) {
    const QList<QStringView> x = characters(a);
    const QList<QStringView> y = characters(b);
    if (x.isEmpty()) return int(y.size());
    if (y.isEmpty()) return int(x.size());
    std::vector<int> row(size_t(y.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int above = row[size_t(j)];
            const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row.back();
}

char32_t firstCodePoint(QStringView text) {
    if (text.isEmpty()) return 0;
    if (text[0].isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

bool beginsUpper(QStringView text) {
    return !text.isEmpty() && QChar::isUpper(firstCodePoint(text));
}

bool beginsLower(QStringView text) {
    return !text.isEmpty() && QChar::isLower(firstCodePoint(text));
}

QString upperFirst(const QString& text) {
    if (text.isEmpty()) return text;
    const char32_t first = firstCodePoint(text);
    const qsizetype width = first > 0xFFFF ? 2 : 1;
    return QString::fromUcs4(&first, 1).toUpper() + text.mid(width);
}

} // namespace talvoren::TextRewrite
