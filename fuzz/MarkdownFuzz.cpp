// Markdown as notes and answers bring it: model output, or a damaged meeting file.
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "ui/MarkdownText.h"

using namespace talvoren;

TALVOREN_FUZZ_TARGET(markdown) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    for (const MarkdownText::Block& block : MarkdownText::blocks(text))
        (void)block;
    for (const QString& line : text.split(QLatin1Char('\n')))
        (void)MarkdownText::inlineHtml(line);
    return 0;
}
