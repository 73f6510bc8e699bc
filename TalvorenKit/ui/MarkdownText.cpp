#include "ui/MarkdownText.h"

#include "settings/TextBlanks.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"
#include "ui/WrappingLabel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

namespace talvoren {

namespace {

bool isSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isPunct(QChar c) {
    return c.unicode() < 128 && c.isPunct() ? true : (c.unicode() < 128 && c.isSymbol());
}

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// CommonMark's inline rules, reduced to what the view shows: backslash escapes, code spans,
// links and autolinks, strong and plain emphasis with * and _, and ~~strikethrough~~. Delimiters
// that find no partner stay literal. Notes and answers are a model's text and meeting files can
// be damaged, so every search for a partner is answered from tables made in one pass over the
// line, or remembered: any line costs time in proportion to its length.
class Inline {
public:
    explicit Inline(const QString& text) : m_s(text), m_n(text.size()) {
        const qsizetype n = m_n;
        m_bracketClose.assign(size_t(n), -1);
        m_runEnd.assign(size_t(n), -1);
        m_nextSpace.assign(size_t(n) + 1, n);
        m_nextWhite.assign(size_t(n) + 1, n);
        m_nextGt.assign(size_t(n) + 1, n);
        m_nextLt.assign(size_t(n) + 1, n);
        m_nextDouble.assign(size_t(n) + 1, n);
        m_nextSingle.assign(size_t(n) + 1, n);
        m_parenClose.assign(size_t(n) + 1, n);
        // Brackets pair as the label scan pairs them: a backslash hides the character after it.
        std::vector<qsizetype> open;
        for (qsizetype j = 0; j < n; ++j) {
            const QChar c = m_s.at(j);
            if (c == QLatin1Char('\\')) {
                ++j;
                continue;
            }
            if (c == QLatin1Char('[')) open.push_back(j);
            if (c == QLatin1Char(']') && !open.empty()) {
                m_bracketClose[size_t(open.back())] = j;
                open.pop_back();
            }
        }
        // Backtick runs, and where the runs of each length begin.
        for (qsizetype j = 0; j < n;) {
            if (m_s.at(j) != QLatin1Char('`')) {
                ++j;
                continue;
            }
            qsizetype end = j;
            while (end < n && m_s.at(end) == QLatin1Char('`'))
                ++end;
            for (qsizetype k = j; k < end; ++k)
                m_runEnd[size_t(k)] = end;
            m_runsOfLength[end - j].push_back(j);
            j = end;
        }
        // The level of parentheses before each position, and the next ")" back at that level.
        std::vector<qsizetype> level(size_t(n) + 1, 0);
        for (qsizetype j = 0; j < n; ++j)
            level[size_t(j) + 1] = level[size_t(j)] + (m_s.at(j) == QLatin1Char('(')) -
                                   (m_s.at(j) == QLatin1Char(')'));
        std::vector<qsizetype> closeAtLevel(size_t(2 * n) + 2, n);
        for (qsizetype j = n - 1; j >= 0; --j) {
            const QChar c = m_s.at(j);
            if (c == QLatin1Char(')')) closeAtLevel[size_t(level[size_t(j)] + n)] = j;
            m_parenClose[size_t(j)] = closeAtLevel[size_t(level[size_t(j)] + n)];
            m_nextSpace[size_t(j)] = isSpace(c) ? j : m_nextSpace[size_t(j) + 1];
            // White space as the address pattern's \s reads it: ASCII only.
            const bool white = c == QLatin1Char(' ') || (c.unicode() >= 9 && c.unicode() <= 13);
            m_nextWhite[size_t(j)] = white ? j : m_nextWhite[size_t(j) + 1];
            m_nextGt[size_t(j)] = c == QLatin1Char('>') ? j : m_nextGt[size_t(j) + 1];
            m_nextLt[size_t(j)] = c == QLatin1Char('<') ? j : m_nextLt[size_t(j) + 1];
            m_nextDouble[size_t(j)] = c == QLatin1Char('"') ? j : m_nextDouble[size_t(j) + 1];
            m_nextSingle[size_t(j)] = c == QLatin1Char('\'') ? j : m_nextSingle[size_t(j) + 1];
        }
    }

    QString html(qsizetype from, qsizetype to) const {
        QString out;
        qsizetype i = from;
        while (i < to) {
            const QChar c = m_s.at(i);
            if (c == QLatin1Char('\\') && i + 1 < to && isPunct(m_s.at(i + 1))) {
                out += escaped(QString(m_s.at(i + 1)));
                i += 2;
                continue;
            }
            if (c == QLatin1Char('`')) {
                if (const auto end = codeSpan(i, to)) {
                    out += *end;
                    i = m_next;
                    continue;
                }
                const qsizetype run = runLength(i, to, c);
                out += QString(run, c);
                i += run;
                continue;
            }
            if (c == QLatin1Char('[')) {
                if (const auto link = this->link(i, to)) {
                    out += *link;
                    i = m_next;
                    continue;
                }
            }
            if (c == QLatin1Char('<')) {
                if (const auto link = autolink(i, to)) {
                    out += *link;
                    i = m_next;
                    continue;
                }
            }
            if (c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')) {
                if (const auto span = emphasis(i, to)) {
                    out += *span;
                    i = m_next;
                    continue;
                }
                const qsizetype run = runLength(i, to, c);
                out += QString(run, c);
                i += run;
                continue;
            }
            out += escaped(QString(c));
            ++i;
        }
        return out;
    }

private:
    qsizetype runLength(qsizetype i, qsizetype to, QChar c) const {
        if (c == QLatin1Char('`') && m_runEnd[size_t(i)] >= 0) return std::min(m_runEnd[size_t(i)], to) - i;
        qsizetype n = 0;
        while (i + n < to && m_s.at(i + n) == c)
            ++n;
        return n;
    }

    std::optional<QString> codeSpan(qsizetype i, qsizetype to) const {
        const qsizetype run = runLength(i, to, QLatin1Char('`'));
        // The closing run is the first run of the same length after this one.
        const auto runs = m_runsOfLength.find(run);
        if (runs == m_runsOfLength.end()) return std::nullopt;
        const auto next = std::upper_bound(runs->second.begin(), runs->second.end(), i);
        if (next == runs->second.end()) return std::nullopt;
        const qsizetype j = *next;
        if (j + run > to || j < i + run) return std::nullopt;
        QString code = m_s.mid(i + run, j - i - run);
        if (code.size() >= 2 && code.startsWith(QLatin1Char(' ')) && code.endsWith(QLatin1Char(' ')) &&
            !code.trimmed().isEmpty())
            code = code.mid(1, code.size() - 2);
        m_next = j + run;
        return QStringLiteral("<code>") + escaped(code) + QStringLiteral("</code>");
    }

    std::optional<QString> link(qsizetype i, qsizetype to) const {
        // The label's closing bracket, skipping nested pairs and escapes.
        const qsizetype j = m_bracketClose[size_t(i)];
        if (j < 0 || j >= to || j + 1 >= to || m_s.at(j + 1) != QLatin1Char('(')) return std::nullopt;
        qsizetype k = j + 2;
        while (k < to && isSpace(m_s.at(k)))
            ++k;
        // The address is copied only once the link is whole.
        qsizetype urlStart = k, urlEnd = k;
        if (k < to && m_s.at(k) == QLatin1Char('<')) {
            const qsizetype close = m_nextGt[size_t(k)];
            if (close >= to) return std::nullopt;
            urlStart = k + 1;
            urlEnd = close;
            k = close + 1;
        } else {
            // Up to white space or the ")" that closes the parentheses opened since.
            k = std::min({to, m_nextSpace[size_t(k)], m_parenClose[size_t(k)]});
            urlEnd = k;
        }
        while (k < to && isSpace(m_s.at(k)))
            ++k;
        if (k < to && (m_s.at(k) == QLatin1Char('"') || m_s.at(k) == QLatin1Char('\''))) {
            const qsizetype close =
                (m_s.at(k) == QLatin1Char('"') ? m_nextDouble : m_nextSingle)[size_t(k) + 1];
            if (close >= to) return std::nullopt;
            k = close + 1;
            while (k < to && isSpace(m_s.at(k)))
                ++k;
        }
        if (k >= to || m_s.at(k) != QLatin1Char(')')) return std::nullopt;
        const QString url = m_s.mid(urlStart, urlEnd - urlStart);
        // Links do not nest: one in the label is the link, and this one's brackets are text around
        // it. The label is drawn once either way, so a line of nested labels costs its length.
        m_linkInLabel = false;
        const QString label = html(i + 1, j);
        const bool linkInside = m_linkInLabel;
        // Either way, the label around this one now holds a link.
        m_linkInLabel = true;
        if (linkInside) {
            m_next = j + 1;
            return QStringLiteral("[") + label + QStringLiteral("]");
        }
        m_next = k + 1;
        // Only web links are links: the text is a model's, and any other scheme could open a file
        // or a program.
        if (!MarkdownText::opens(QUrl(url))) return label;
        return QStringLiteral("<a href=\"") + escaped(url) + QStringLiteral("\">") + label +
               QStringLiteral("</a>");
    }

    std::optional<QString> autolink(qsizetype i, qsizetype to) const {
        const qsizetype close = m_nextGt[size_t(i)];
        if (close >= to) return std::nullopt;
        // What holds white space or another "<" is no address; it is not even looked at.
        if (m_nextLt[size_t(i) + 1] < close || m_nextWhite[size_t(i) + 1] < close) return std::nullopt;
        const QString inner = m_s.mid(i + 1, close - i - 1);
        static const QRegularExpression uri(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]{1,31}:[^\\s<>]*$"));
        if (!uri.match(inner).hasMatch()) return std::nullopt;
        m_next = close + 1;
        if (!MarkdownText::opens(QUrl(inner))) return escaped(inner);
        return QStringLiteral("<a href=\"") + escaped(inner) + QStringLiteral("\">") + escaped(inner) +
               QStringLiteral("</a>");
    }

    bool leftFlanking(qsizetype after, qsizetype to) const { return after < to && !m_s.at(after).isSpace(); }

    // The first closing run of `width` delimiters `c` from `start`, before `to`; -1 when none.
    // The search steps over code spans and escapes; where it has been is remembered with what it
    // found, so that a later search reaching the same place stops there.
    qsizetype closer(QChar c, qsizetype width, qsizetype start, qsizetype to) const {
        const quint64 kind = (quint64(to) * 8 + (c == QLatin1Char('*') ? 0 : c == QLatin1Char('_') ? 2 : 4) +
                              quint64(width - 1)) *
                             quint64(m_n + 1);
        std::vector<qsizetype> visited;
        qsizetype found = -1;
        qsizetype j = start;
        while (j < to) {
            if (j != start) {
                const auto known = m_closers.find(kind + quint64(j));
                if (known != m_closers.end()) {
                    found = known->second;
                    break;
                }
                visited.push_back(j);
            }
            if (m_s.at(j) == QLatin1Char('`')) {
                if (codeSpan(j, to)) {
                    j = m_next;
                    continue;
                }
            }
            if (m_s.at(j) == QLatin1Char('\\')) {
                j += 2;
                continue;
            }
            if (m_s.at(j) == c) {
                const qsizetype close = runLength(j, to, c);
                const bool rightFlanking = !m_s.at(j - 1).isSpace();
                const bool wordAfter =
                    c == QLatin1Char('_') && j + close < to && m_s.at(j + close).isLetterOrNumber();
                if (close >= width && rightFlanking && !wordAfter && j > start) {
                    found = j;
                    break;
                }
                j += close;
                continue;
            }
            ++j;
        }
        for (const qsizetype at : visited)
            m_closers.emplace(kind + quint64(at), found);
        return found;
    }

    std::optional<QString> emphasis(qsizetype i, qsizetype to) const {
        const QChar c = m_s.at(i);
        const qsizetype run = runLength(i, to, c);
        qsizetype width = c == QLatin1Char('~') ? 2 : std::min<qsizetype>(run, 2);
        if (c == QLatin1Char('~') && run != 2) return std::nullopt;
        // An underscore inside a word is a letter, not a delimiter.
        if (c == QLatin1Char('_') && i > 0 && m_s.at(i - 1).isLetterOrNumber()) return std::nullopt;
        for (; width >= 1; --width) {
            if (!leftFlanking(i + width, to)) continue;
            const qsizetype j = closer(c, width, i + width, to);
            if (j < 0) continue;
            const QString inner = html(i + width, j);
            m_next = j + width;
            if (c == QLatin1Char('~')) return QStringLiteral("<s>") + inner + QStringLiteral("</s>");
            if (width == 2) return QStringLiteral("<b>") + inner + QStringLiteral("</b>");
            return QStringLiteral("<i>") + inner + QStringLiteral("</i>");
        }
        return std::nullopt;
    }

    const QString& m_s;
    const qsizetype m_n;
    std::vector<qsizetype> m_bracketClose, m_runEnd, m_nextSpace, m_nextWhite, m_nextGt, m_nextLt,
        m_nextDouble, m_nextSingle, m_parenClose;
    std::unordered_map<qsizetype, std::vector<qsizetype>> m_runsOfLength;
    mutable std::unordered_map<quint64, qsizetype> m_closers;
    // Whether a link was found since the enclosing label began.
    mutable bool m_linkInLabel = false;
    mutable qsizetype m_next = 0;
};

QLabel* textLabel(const QString& markdown, QWidget* parent) {
    auto* label = new WrappingLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // Links take the accent colour, so they read in the dark appearance too.
    QString html = MarkdownText::inlineHtml(markdown);
    html.replace(QStringLiteral("<a href="),
                 QStringLiteral("<a style=\"color: %1\" href=").arg(ViewStyle::accentInk(parent).name()));
    label->setText(html);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { MarkdownText::open(link); });
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

} // namespace

bool MarkdownText::opens(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool MarkdownText::open(const QString& link) {
    const QUrl url(link);
    if (!opens(url)) return false;
    return QDesktopServices::openUrl(url);
}

MarkdownText::MarkdownText(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    rebuild();
}

void MarkdownText::setText(const QString& text) {
    m_text = text;
    rebuild();
}

QList<MarkdownText::Block> MarkdownText::blocks(const QString& text) {
    struct Prefix {
        const char16_t* prefix;
        Block::Kind kind;
        const char* marker;
    };
    static const Prefix prefixes[] = {
        {u"### ", Block::Kind::heading3, ""},
        {u"## ", Block::Kind::heading2, ""},
        {u"# ", Block::Kind::heading1, ""},
        {u"- [ ] ", Block::Kind::checkbox, "square"},
        {u"- [x] ", Block::Kind::checkbox, "checkmark.square.fill"},
        {u"- [X] ", Block::Kind::checkbox, "checkmark.square.fill"},
        {u"- ", Block::Kind::bullet, ""},
        {u"* ", Block::Kind::bullet, ""},
        {u"\u2022 ", Block::Kind::bullet, ""},
    };
    QList<Block> out;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = TextBlanks::trimmed(raw);
        if (line.isEmpty()) continue;
        Block block{Block::Kind::plain, {}, line};
        for (const Prefix& p : prefixes) {
            const QString prefix = QString::fromUtf16(p.prefix);
            if (line.startsWith(prefix)) {
                block = {p.kind, QString::fromLatin1(p.marker), line.mid(prefix.size())};
                break;
            }
        }
        out << block;
    }
    return out;
}

QString MarkdownText::inlineHtml(const QString& line) {
    const Inline parser(line);
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + parser.html(0, line.size()) +
           QStringLiteral("</span>");
}

void MarkdownText::rebuild() {
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // A nested row is its own layout item; its widgets go with the direct children below.
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    for (const Block& block : blocks(m_text)) {
        switch (block.kind) {
        case Block::Kind::heading1:
        case Block::Kind::heading2:
        case Block::Kind::heading3: {
            QLabel* label = textLabel(block.text, this);
            QFont font = block.kind == Block::Kind::heading1   ? ViewStyle::title2()
                         : block.kind == Block::Kind::heading2 ? ViewStyle::title3()
                                                               : ViewStyle::headline();
            if (block.kind == Block::Kind::heading1) font.setWeight(QFont::Bold);
            if (block.kind == Block::Kind::heading2) font.setWeight(QFont::DemiBold);
            label->setFont(font);
            if (block.kind == Block::Kind::heading2) label->setContentsMargins(0, 6, 0, 0);
            layout->addWidget(label);
            break;
        }
        case Block::Kind::checkbox:
        case Block::Kind::bullet: {
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            row->setContentsMargins(0, 0, 0, 0);
            QLabel* text = textLabel(block.text, this);
            QWidget* marker;
            const int size = text->fontMetrics().height();
            if (block.kind == Block::Kind::checkbox) {
                marker = new Symbols::View(block.marker, size, this);
                // The box is drawn; a screen reader hears whether the item is done with its words.
                const bool done = block.marker != QLatin1String("square");
                text->setAccessibleName((done ? tr("Done: %1") : tr("Not done: %1"))
                                            .arg(QTextDocumentFragment::fromHtml(text->text()).toPlainText()));
            } else {
                auto* dot = new QLabel(QStringLiteral("\u2022"), this);
                ViewStyle::setSecondary(dot);
                marker = dot;
            }
            row->addWidget(marker, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            layout->addLayout(row);
            break;
        }
        case Block::Kind::plain:
            layout->addWidget(textLabel(block.text, this));
            break;
        }
    }
    // Height a container gives beyond the lines' own stays below them, not between them.
    layout->addStretch();
}

} // namespace talvoren
