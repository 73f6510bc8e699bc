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
#include <QUrl>
#include <QVBoxLayout>

#include <optional>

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
// that find no partner stay literal.
class Inline {
public:
    explicit Inline(const QString& text) : m_s(text) {}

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
        qsizetype n = 0;
        while (i + n < to && m_s.at(i + n) == c)
            ++n;
        return n;
    }

    std::optional<QString> codeSpan(qsizetype i, qsizetype to) const {
        const qsizetype run = runLength(i, to, QLatin1Char('`'));
        qsizetype j = i + run;
        while (j < to) {
            if (m_s.at(j) == QLatin1Char('`')) {
                const qsizetype close = runLength(j, to, QLatin1Char('`'));
                if (close == run) {
                    QString code = m_s.mid(i + run, j - i - run);
                    if (code.size() >= 2 && code.startsWith(QLatin1Char(' ')) &&
                        code.endsWith(QLatin1Char(' ')) && !code.trimmed().isEmpty())
                        code = code.mid(1, code.size() - 2);
                    m_next = j + close;
                    return QStringLiteral("<code>") + escaped(code) + QStringLiteral("</code>");
                }
                j += close;
            } else {
                ++j;
            }
        }
        return std::nullopt;
    }

    std::optional<QString> link(qsizetype i, qsizetype to) const {
        // The label's closing bracket, skipping nested pairs, escapes and code spans.
        int depth = 0;
        qsizetype j = i;
        for (; j < to; ++j) {
            const QChar c = m_s.at(j);
            if (c == QLatin1Char('\\')) {
                ++j;
                continue;
            }
            if (c == QLatin1Char('[')) ++depth;
            if (c == QLatin1Char(']') && --depth == 0) break;
        }
        if (j >= to || j + 1 >= to || m_s.at(j + 1) != QLatin1Char('(')) return std::nullopt;
        qsizetype k = j + 2;
        while (k < to && isSpace(m_s.at(k)))
            ++k;
        QString url;
        if (k < to && m_s.at(k) == QLatin1Char('<')) {
            const qsizetype close = m_s.indexOf(QLatin1Char('>'), k);
            if (close < 0 || close >= to) return std::nullopt;
            url = m_s.mid(k + 1, close - k - 1);
            k = close + 1;
        } else {
            int parens = 0;
            const qsizetype start = k;
            while (k < to && !isSpace(m_s.at(k))) {
                if (m_s.at(k) == QLatin1Char('(')) ++parens;
                if (m_s.at(k) == QLatin1Char(')')) {
                    if (parens == 0) break;
                    --parens;
                }
                ++k;
            }
            url = m_s.mid(start, k - start);
        }
        while (k < to && isSpace(m_s.at(k)))
            ++k;
        if (k < to && (m_s.at(k) == QLatin1Char('"') || m_s.at(k) == QLatin1Char('\''))) {
            const qsizetype close = m_s.indexOf(m_s.at(k), k + 1);
            if (close < 0 || close >= to) return std::nullopt;
            k = close + 1;
            while (k < to && isSpace(m_s.at(k)))
                ++k;
        }
        if (k >= to || m_s.at(k) != QLatin1Char(')')) return std::nullopt;
        const QString label = html(i + 1, j);
        m_next = k + 1;
        // Only web links are links: the text is a model's, and any other scheme could open a file
        // or a program.
        if (!MarkdownText::opens(QUrl(url))) return label;
        return QStringLiteral("<a href=\"") + escaped(url) + QStringLiteral("\">") + label +
               QStringLiteral("</a>");
    }

    std::optional<QString> autolink(qsizetype i, qsizetype to) const {
        const qsizetype close = m_s.indexOf(QLatin1Char('>'), i);
        if (close < 0 || close >= to) return std::nullopt;
        const QString inner = m_s.mid(i + 1, close - i - 1);
        static const QRegularExpression uri(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]{1,31}:[^\\s<>]*$"));
        if (!uri.match(inner).hasMatch()) return std::nullopt;
        m_next = close + 1;
        if (!MarkdownText::opens(QUrl(inner))) return escaped(inner);
        return QStringLiteral("<a href=\"") + escaped(inner) + QStringLiteral("\">") + escaped(inner) +
               QStringLiteral("</a>");
    }

    bool leftFlanking(qsizetype after, qsizetype to) const { return after < to && !m_s.at(after).isSpace(); }

    std::optional<QString> emphasis(qsizetype i, qsizetype to) const {
        const QChar c = m_s.at(i);
        const qsizetype run = runLength(i, to, c);
        qsizetype width = c == QLatin1Char('~') ? 2 : std::min<qsizetype>(run, 2);
        if (c == QLatin1Char('~') && run != 2) return std::nullopt;
        // An underscore inside a word is a letter, not a delimiter.
        if (c == QLatin1Char('_') && i > 0 && m_s.at(i - 1).isLetterOrNumber()) return std::nullopt;
        for (; width >= 1; --width) {
            if (!leftFlanking(i + width, to)) continue;
            qsizetype j = i + width;
            while (j < to) {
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
                    if (close >= width && rightFlanking && !wordAfter && j > i + width) {
                        const QString inner = html(i + width, j);
                        m_next = j + width;
                        if (c == QLatin1Char('~'))
                            return QStringLiteral("<s>") + inner + QStringLiteral("</s>");
                        if (width == 2) return QStringLiteral("<b>") + inner + QStringLiteral("</b>");
                        return QStringLiteral("<i>") + inner + QStringLiteral("</i>");
                    }
                    j += close;
                    continue;
                }
                ++j;
            }
        }
        return std::nullopt;
    }

    const QString& m_s;
    mutable qsizetype m_next = 0;
};

QLabel* textLabel(const QString& markdown, QWidget* parent) {
    auto* label = new WrappingLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // Links take the accent colour, so they read in the dark appearance too.
    QString html = MarkdownText::inlineHtml(markdown);
    html.replace(QStringLiteral("<a href="),
                 QStringLiteral("<a style=\"color: %1\" href=").arg(ViewStyle::accent(parent).name()));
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
