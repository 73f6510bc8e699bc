/*
 * Checks the small Markdown dialect at three levels: splitting text into blocks, turning one line
 * into HTML, and the widget that shows the result. The parsing tables pin exact output, and a
 * separate test bounds how CPU cost grows with line length. The widget tests replace the desktop's
 * URL handlers to see which links get through, then check rendering, label counts and layout.
 */
#include "ui/MarkdownText.h"

#include "shell/ViewRender.h"

#include "support/CostGrowth.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Block = MarkdownText::Block;
using Kind = Block::Kind;

TEST(MarkdownTextBlocks, LinesTable) {
    struct Case {
        QString line;
        Kind kind;
        QString text;
        QString marker;
    };
    // Headings need one to three hashes and a space, so "#Word" and four hashes stay plain. A
    // checkbox needs a dash and some text after the box: "- [ ] " has none left after trimming and
    // becomes a bullet reading "[ ]", and a star in front gives a bullet too. A dash alone is
    // plain text. Trimming covers tabs and no-break spaces.
    const QList<Case> cases{
        {"# Title", Kind::heading1, "Title", ""},
        {"## Section **bold**", Kind::heading2, "Section **bold**", ""},
        {"### Small", Kind::heading3, "Small", ""},
        {"#### Four", Kind::plain, "#### Four", ""},
        {"#Word", Kind::plain, "#Word", ""},
        {"- [ ] Open", Kind::checkbox, "Open", "square"},
        {"- [x] Done", Kind::checkbox, "Done", "checkmark.square.fill"},
        {"- [X] Done", Kind::checkbox, "Done", "checkmark.square.fill"},
        {"- [ ] ", Kind::bullet, "[ ]", ""},
        {"* [ ] Star box", Kind::bullet, "[ ] Star box", ""},
        {"\t  - Indented", Kind::bullet, "Indented", ""},
        {"• Dot", Kind::bullet, "Dot", ""},
        {"- ", Kind::plain, "-", ""},
        {"1. Numbered", Kind::plain, "1. Numbered", ""},
        {"```", Kind::plain, "```", ""},
        {"> quote", Kind::plain, "> quote", ""},
        {"\u00a0plain\u00a0", Kind::plain, "plain", ""},
    };
    for (const Case& c : cases) {
        const auto blocks = MarkdownText::blocks(c.line);
        ASSERT_EQ(blocks.size(), 1) << c.line.toStdString();
        // Block takes the marker before the text, the reverse of the table's column order.
        EXPECT_EQ(blocks[0], (Block{c.kind, c.marker, c.text})) << c.line.toStdString();
    }
    // Blank lines make no blocks, whether alone or between two others; the gap in the last example
    // isn't kept as an empty block.
    EXPECT_TRUE(MarkdownText::blocks("").isEmpty());
    EXPECT_TRUE(MarkdownText::blocks("  \n\t\n").isEmpty());
    EXPECT_EQ(MarkdownText::blocks("one\n\n\ntwo").size(), 2);
}

TEST(MarkdownTextInline, CommonMarkInlinesTable) {
    // Strips the wrapper so that the table lists only what is inside. The 7 is the length of the
    // closing span tag. The wrapper's pre-wrap style is what keeps the double space of the first
    // case visible.
    const auto inner = [](const QString& line) {
        QString html = MarkdownText::inlineHtml(line);
        const QString open = "<span style=\"white-space: pre-wrap\">";
        EXPECT_TRUE(html.startsWith(open));
        return html.mid(open.size(), html.size() - open.size() - 7);
    };
    // Underscores inside a word are no emphasis, a link's title is dropped, and an unmatched
    // delimiter stays as text. The web scheme is recognised in capitals too, with the address kept
    // as written, but a link without a host shows only its label. A refused inner link still
    // counts as a link for nesting, so the brackets around it stay text. Brackets inside code
    // aren't a link, so there the outer link stands.
    const QList<std::pair<QString, QString>> cases{
        {"plain  text", "plain  text"},
        {"**bold** and *it*", "<b>bold</b> and <i>it</i>"},
        {"__bold__ _it_", "<b>bold</b> <i>it</i>"},
        {"snake_case_name", "snake_case_name"},
        {"`a < b`", "<code>a &lt; b</code>"},
        {"``code with ` tick``", "<code>code with ` tick</code>"},
        {"~~gone~~", "<s>gone</s>"},
        {"[Docs](https://example.com/a_b)", "<a href=\"https://example.com/a_b\">Docs</a>"},
        {"[**Bold** link](https://x.org \"t\")", "<a href=\"https://x.org\"><b>Bold</b> link</a>"},
        {"<https://example.com>", "<a href=\"https://example.com\">https://example.com</a>"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"**unclosed", "**unclosed"},
        {"\\*not it\\*", "*not it*"},
        {"[not a link] (x)", "[not a link] (x)"},
        {"a <b> & \"c\"", "a &lt;b&gt; &amp; &quot;c&quot;"},
        {"# 1. - stays", "# 1. - stays"},
        // Only web links become links; any other scheme shows as its text.
        {"[host](file:///etc/hostname)", "host"},
        {"<file:///etc/hostname>", "file:///etc/hostname"},
        {"[run](javascript:alert(1))", "run"},
        {"[mail](mailto:a@b.org)", "mail"},
        {"[app](talvoren://theme?a=1)", "app"},
        {"[**see**](ssh://host)", "<b>see</b>"},
        {"[Caps](HTTPS://Example.com)", "<a href=\"HTTPS://Example.com\">Caps</a>"},
        {"[no host](https:///path)", "no host"},
        // Links do not nest: the innermost is the link, the brackets around it text.
        {"[see [docs](https://a.org)](https://b.org)", "[see <a href=\"https://a.org\">docs</a>](https://b.org)"},
        {"[[[a](https://a.org)](https://b.org)](https://c.org)",
         "[[<a href=\"https://a.org\">a</a>](https://b.org)](https://c.org)"},
        {"[x [host](file:///etc)](https://b.org)", "[x host](https://b.org)"},
        {"[**x** `[a](b)`](https://b.org)", "<a href=\"https://b.org\"><b>x</b> <code>[a](b)</code></a>"},
    };
    for (const auto& [line, html] : cases)
        EXPECT_EQ(inner(line), html) << line.toStdString();
}

// Lines a model or a damaged file may hold, of the shapes whose partners were once searched for
// from every delimiter to the end of the line: eight times the line costs at most half what the
// square would (64 times; at half a million characters that took minutes; a linear parse measures
// 8 to 16 times here, the larger line's memory costing more per character), and the line keeps
// all its text.
TEST(MarkdownTextInline, AnyLineCostsInProportionToItsLength) {
    // Each unit is repeated to fill a whole line, so that openers pile up without partners or nest
    // deeply.
    const struct {
        const char* name;
        QString unit;
    } cases[] = {
        {"open brackets", "["},
        {"labels without their link", "[a]("},
        {"labels and bare addresses", "[a](x"},
        {"an address never closed", "[a](<x"},
        {"a title never closed", "[a](x \"t"},
        {"nested parentheses", "[a]((("},
        {"mixed emphasis", "*a _b "},
        {"every emphasis", "**a *b _c __d ~~e "},
        {"backtick runs of many lengths", "` `` ``` "},
        {"angle brackets", "<a:"},
        {"escapes and brackets", "\\[[\\]"},
        {"emphasis between code", "*`a` "},
        {"links in labels", "[a [b](https://x.org)](https://y.org) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeats whole units and may overshoot: six characters reach 62,500 only at 10,417
        // repeats, or 62,502 characters. That is too little to affect the ratio.
        const auto lineOf = [&](int length) {
            QString line;
            line.reserve(length + c.unit.size());
            while (line.size() < length)
                line += c.unit;
            return line;
        };
        const double growth = testing::costGrowth(
            [&](int length) {
                const QString line = lineOf(length);
                const QString html = MarkdownText::inlineHtml(line);
                // Keeps a parser from looking fast by dropping text. Half leaves room for markup
                // that vanishes: the five characters of the escape unit show as three.
                EXPECT_GE(html.size(), line.size() / 2);
            },
            62'500, 500'000);
        EXPECT_LT(growth, 32) << "eight times the line cost " << growth << " times the CPU";
    }
}

// Records what reaches the desktop's opener, scheme by scheme.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to be a slot of a Q_OBJECT class because the URL handler is registered by the method's
    // name and called through the meta-object.
    void open(const QUrl& url) { opened << url; }
};

TEST(MarkdownTextView, OnlyWebLinksReachTheOpener) {
    OpenedLinks links;
    // Schemes that must be refused get a handler as well, so a link let through by mistake is
    // recorded here and doesn't launch something on the desktop.
    const QStringList schemes{"http", "https", "file", "mailto", "javascript", "talvoren", "ftp"};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &links, "open");
    // Covers a scheme in capitals, a bare path, a web address without a host and an empty link
    // besides the other schemes.
    const QStringList refused{"file:///etc/hostname", "FILE:///etc/hostname",  "mailto:a@b.org",
                              "javascript:alert(1)",  "talvoren://theme?a=1",  "ftp://example.com/x",
                              "/etc/hostname",        "https:///etc/hostname", ""};
    for (const QString& link : refused)
        EXPECT_FALSE(MarkdownText::open(link)) << link.toStdString();
    EXPECT_TRUE(links.opened.isEmpty());
    EXPECT_TRUE(MarkdownText::open("https://example.com/a"));
    EXPECT_TRUE(MarkdownText::open("http://example.com/b"));
    EXPECT_EQ(links.opened, (QList<QUrl>{QUrl("https://example.com/a"), QUrl("http://example.com/b")}));

    // A click on a note's links: the file link is no link at all, the web link opens.
    links.opened.clear();
    MarkdownText view("See [the file](file:///etc/hostname) and [the site](https://example.com/c).");
    QLabel* label = view.findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_FALSE(label->text().contains("file:"));
    // Emitted by hand although the label holds no such link: the view's click handler must refuse
    // it by itself, not rely on the HTML having left it out.
    Q_EMIT label->linkActivated("file:///etc/hostname");
    Q_EMIT label->linkActivated("https://example.com/c");
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl("https://example.com/c")});
    // The handlers apply to the whole process and point at a local object, so they are removed
    // before it goes away.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST(MarkdownTextView, RendersLightAndDark) {
    // One line for each block kind plus the plain ones, nine in all. Two of them are bullets, the
    // dash and the dot form, which the label count below relies on.
    const QString text =
        "# Trip plan\n## Day **one**\n### Morning\n- [ ] Book the train\n- [x] Pack\n"
        "- Museum at *10:00*, see [tickets](https://example.com)\n• `gate 4`\n"
        "1. numbered stays plain\nPlain ~~old~~ line that is long enough to wrap onto a second "
        "line inside the view.";
    const auto [light, dark] = testing::renderLightAndDark("markdown-text", [&] {
        auto view = std::make_unique<MarkdownText>(text);
        view->setFixedWidth(448);
        return std::unique_ptr<QWidget>(std::move(view));
    });
    // A relative check: it fails if the view ignores the theme, without tying the test to exact
    // colours.
    EXPECT_GT(testing::averageLightness(light), testing::averageLightness(dark));
    MarkdownText view(text);
    EXPECT_EQ(view.findChildren<QLabel*>().size(), 9 + 2); // nine lines, two bullet dots
    // No events are processed in between, so the old labels must no longer be children of the view
    // when setText returns.
    view.setText("");
    EXPECT_TRUE(view.findChildren<QLabel*>().isEmpty());
}

// Held in a taller column, the lines keep their own heights and the spare room stays below them.
TEST(MarkdownTextView, LinesKeepTheirHeightInATallColumn) {
    // The 600 pixel column is much taller than the four short lines need. If the view shared out
    // the spare height, the labels would grow beyond their text.
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* view = new MarkdownText(
        "Summary that is a little longer than the others but fits on one line.\n- One\n- Two\n- Three");
    layout->addWidget(view);
    layout->addStretch();
    // Lets show() run the real layout without putting a window on the screen.
    column.setAttribute(Qt::WA_DontShowOnScreen);
    column.resize(800, 600);
    column.show();
    QCoreApplication::processEvents();
    for (QLabel* label : view->findChildren<QLabel*>()) {
        // Only wrapping labels are held to the height their text needs at the given width; the
        // others are skipped.
        if (!label->wordWrap()) continue;
        // The extra pixel allows for rounding in the layout.
        EXPECT_LE(label->height(), label->heightForWidth(label->width()) + 1) << label->text().toStdString();
    }
}

} // namespace
} // namespace talvoren

#include "MarkdownTextTest.moc"
