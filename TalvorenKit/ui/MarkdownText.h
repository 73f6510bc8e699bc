#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace talvoren {

// Markdown written by a language model as styled, selectable text: a strictly line-based subset
// (three heading levels, checkbox items, bullet items, plain lines), each line with inline bold,
// italic, code, strikethrough and links. Lines are never joined; blank lines disappear. Any
// other construct shows as the text of its line. Used by the answer card and the meetings window.
class MarkdownText : public QWidget {
    Q_OBJECT
public:
    struct Block {
        enum class Kind { heading1, heading2, heading3, checkbox, bullet, plain };
        Kind kind = Kind::plain;
        QString marker; // the symbol name of a checkbox ("square", "checkmark.square.fill"), else empty
        QString text;   // the Markdown after the line's prefix
        friend bool operator==(const Block&, const Block&) = default;
    };

    explicit MarkdownText(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // Rebuilds the blocks; nothing is kept from the previous text.
    void setText(const QString& text);

    // The blocks of a text, in order.
    static QList<Block> blocks(const QString& text);
    // The inline Markdown of one line as rich text (HTML) with white space kept; text that is not
    // well-formed Markdown stays as typed.
    static QString inlineHtml(const QString& line);
    // Whether a link from outside text may open: web links only (http and https with a host).
    static bool opens(const QUrl& url);
    // Hands `link` to the desktop's opener when it `opens`; false when refused or not opened.
    static bool open(const QString& link);

private:
    void rebuild();
    QString m_text;
};

} // namespace talvoren
