/*
 * Draws sample states of the dictation indicator on one sheet and writes it as an image. sheet
 * builds a model with its views for each sample, settles them, measures two columns and installs a
 * paint function that draws them. The left column shows the halo alone, the right one a captions
 * card above a halo. Measuring and drawing share rowHeight and the gap values, so a change to the
 * layout has to be made for both. The returned widget keeps the models and views that the paint
 * function points to.
 */
#include "eval/PillPreview.h"

#include "eval/PreviewSheet.h"
#include "eval/ViewImage.h"
#include "indicator/CaptionsCard.h"
#include "indicator/IndicatorAccent.h"
#include "platform/ScreenReader.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace talvoren::PillPreview {

namespace {

using Phase = PillModel::Phase;

constexpr double sheetWidth = 1080;
constexpr double padding = 40;
constexpr double columnGap = 40;
constexpr double labelGap = 6;

// One labelled sample. The pointers do not own anything: the PreviewSheet holds the views and
// cards, so a row may be used as long as the sheet exists. card is null in the left column.
struct Row {
    QString label;
    IndicatorView* halo = nullptr;
    CaptionsCard* card = nullptr;
};

QFont labelFont() {
    return PreviewSheet::systemFont(11, QFont::DemiBold);
}

// Has to match the drawing steps in the paint function: label, label gap, the optional card with
// 10 below it, then the halo. If the two differ, rows overlap or drift apart.
double rowHeight(const Row& row, double labelHeight) {
    double height = labelHeight + labelGap + row.halo->contentSize().height();
    if (row.card) height += row.card->contentSize().height() + 10;
    return height;
}

// The widest part decides, label included, because the parts are centred on one line and the label
// is drawn in a box of the column's width.
double rowWidth(const Row& row) {
    double width =
        std::max(QFontMetricsF(labelFont()).horizontalAdvance(row.label), row.halo->contentSize().width());
    if (row.card) width = std::max(width, row.card->contentSize().width());
    return width;
}

} // namespace

std::unique_ptr<QWidget> sheet(const QDateTime& now, bool reduceMotion) {
    auto sheet = std::make_unique<PreviewSheet>(now);
    PreviewSheet& s = *sheet;
    const AudioMeter::Bands bands{0.6f, 0.5f, 0.4f};

    struct Take {
        const char* label;
        Phase phase;
        bool locked;
        std::optional<QString> hint;
        DictationMode mode;
        float level;
        AudioMeter::Bands bands;
    };
    const QString quiet = QStringLiteral("Too quiet? Speak up or check your mic");
    // The samples of the left column, from top to bottom. Phase, lock, hint and mode are set on
    // the model, while level and bands feed its sound display when it is created.
    const std::vector<Take> takes{
        {"Listening", Phase::recording(), false, {}, DictationMode::dictation, 0.6f, bands},
        {"Hands-free", Phase::recording(), true, {}, DictationMode::dictation, 0.35f, bands},
        {"Too quiet", Phase::recording(), true, quiet, DictationMode::dictation, 0.05f, {0, 0, 0}},
        {"Command", Phase::recording(), false, {}, DictationMode::command, 0.4f, bands},
        {"Polishing",
         Phase::processing(QStringLiteral("Polishing…")),
         false,
         {},
         DictationMode::dictation,
         0.6f,
         bands},
        {"Done", Phase::done(QStringLiteral("24 words")), false, {}, DictationMode::dictation, 0.6f, bands},
        {"Error",
         Phase::message(QStringLiteral("Network is offline — audio saved, retry from the menu"), true),
         false,
         {},
         DictationMode::dictation,
         0.6f,
         bands},
    };
    std::vector<Row> left;
    for (const Take& take : takes) {
        // Every sample gets a model of its own, so the state of one pill cannot show up in
        // another.
        PillModel& model = s.addModel(take.level, take.bands);
        model.setLocked(take.locked);
        model.setHint(take.hint);
        model.setMode(take.mode);
        model.setPhase(take.phase);
        // Leaves out the card, which therefore keeps its null default and makes the row a plain
        // halo.
        left.push_back(
            {QString::fromUtf8(take.label), &s.addView(model, IndicatorStyle::halo, reduceMotion)});
    }

    const QColor accent = IndicatorAccent::color(DictationMode::dictation, IndicatorTheme::talv, false);
    std::vector<Row> right;
    // Adds one sample to the right column. The card and the halo are built on the same model, so
    // both show the same phase. A finished sample passes its result as finalText with an empty
    // live text; the others pass std::nullopt.
    auto captioned = [&](const char* label, const Phase& phase, const QString& live,
                         const std::optional<QString>& finalText, const QString& app, bool available) {
        PillModel& model = s.addModel(0.6f, bands);
        model.setPhase(phase);
        model.setMode(DictationMode::dictation);
        // Through the setter, so word count and insight come out as in a real take.
        model.setLiveText(live);
        model.setCaptionsOn(true);
        model.setCaptionsAvailable(available);
        model.setAppLabel(app);
        model.setFinalText(finalText);
        auto card = std::make_unique<CaptionsCard>(model, s.clock());
        card->setAccent(accent);
        // The plain pointer is taken before the next line moves ownership to the sheet, as card is
        // empty after that.
        CaptionsCard* cardView = card.get();
        s.keep(std::move(card));
        right.push_back(
            {QString::fromUtf8(label), &s.addView(model, IndicatorStyle::halo, reduceMotion), cardView});
    };
    captioned(
        "Captions · sentences, a correction", Phase::recording(),
        QStringLiteral("um so I think we should push the launch to Tuesday no wait Wednesday because the "
                       "payment fix isn't in"),
        std::nullopt, QStringLiteral("Slack · Casual"), true);
    captioned("Captions · a list", Phase::recording(),
              QStringLiteral(
                  "OK, so for the trip I need three things first my charger second, my passport and third"),
              std::nullopt, QStringLiteral("Notes · Casual"), true);
    captioned("Captions · Prompt mode", Phase::recording(),
              QStringLiteral("can you refactor the login page and uh add tests for the token refresh"),
              std::nullopt, QStringLiteral("Cursor · Prompt mode"), true);
    captioned("Captions · typed", Phase::done(QStringLiteral("3-item list")), QString(),
              QStringLiteral("For the trip I need:\n1. My charger\n2. My passport\n3. Sunscreen"),
              QStringLiteral("Notes · Casual"), true);
    captioned("Captions · unavailable", Phase::recording(), QString(), std::nullopt,
              QStringLiteral("Slack · Casual"), false);
    // Called after the last model, view and card has been added and before the sizes are read
    // below.
    s.settle();

    const double labelHeight = QFontMetricsF(labelFont()).height();
    // Starting at minus one gap cancels the gap added after the last row. Two rows of 100 with a
    // gap of 18 give -18 + 118 + 118 = 218.
    auto columnSize = [&](const std::vector<Row>& rows, double gap) {
        double width = 0;
        double height = -gap;
        for (const Row& row : rows) {
            width = std::max(width, rowWidth(row));
            height += rowHeight(row, labelHeight) + gap;
        }
        return QSizeF(width, height);
    };
    // The gaps 18 and 22 are passed again when the columns are drawn and must stay the same there,
    // or the measured height no longer fits.
    const QSizeF leftSize = columnSize(left, 18);
    const QSizeF rightSize = columnSize(right, 22);
    const double contentWidth = leftSize.width() + columnGap + rightSize.width();
    // The taller column sets the height, with padding above and below. The width is fixed,
    // whatever the columns need.
    const double height = std::max(leftSize.height(), rightSize.height()) + 2 * padding;
    s.setSheetSize({sheetWidth, height});

    // Runs after this function has returned, so the rows and sizes are copied in. The sheet itself
    // may be held by reference: it lives on the heap, does not move when the unique_ptr is
    // returned, and owns this closure.
    s.paint = [&s, left, right, labelHeight, leftSize, rightSize, contentWidth](QPainter& painter) {
        QLinearGradient ground(0, 0, 0, s.height());
        ground.setColorAt(0, QColor::fromRgbF(0.12f, 0.14f, 0.22f));
        ground.setColorAt(1, QColor::fromRgbF(0.22f, 0.18f, 0.30f));
        painter.fillRect(s.rect(), ground);

        // Draws rows downwards from the top padding. x and width describe the whole column, and
        // narrower parts are centred in it.
        auto column = [&](const std::vector<Row>& rows, double x, double width, double gap) {
            double y = padding;
            for (const Row& row : rows) {
                const double centre = x + width / 2;
                painter.setFont(labelFont());
                painter.setPen(QColor::fromRgbF(1, 1, 1, 0.6f));
                painter.drawText(QRectF(x, y, width, labelHeight), Qt::AlignCenter, row.label);
                // Moves down within the row as parts are drawn, while y stays at the row's top
                // until the row is finished.
                double top = y + labelHeight + labelGap;
                if (row.card) {
                    const QSizeF card = row.card->contentSize();
                    PreviewSheet::drawView(painter, *row.card, {centre - card.width() / 2, top});
                    top += card.height() + 10;
                }
                const QSizeF halo = row.halo->contentSize();
                PreviewSheet::drawView(painter, *row.halo, {centre - halo.width() / 2, top});
                // Advances by the measured height, not by top, so the drawn column ends where
                // columnSize said it would.
                y += rowHeight(row, labelHeight) + gap;
            }
        };
        // Centres both columns as one block: a content width of 800 leaves (1080 - 800) / 2 = 140
        // on either side. Content wider than the sheet gives a negative start and is cut at both
        // edges.
        const double start = (sheetWidth - contentWidth) / 2;
        column(left, start, leftSize.width(), 18);
        column(right, start + leftSize.width() + columnGap, rightSize.width(), 22);
    };
    return sheet;
}

// Uses the present time and the system's reduced motion setting, so the picture can differ between
// machines. The result is that of the write, so a caller can tell whether it worked.
bool render(const QString& path) {
    std::unique_ptr<QWidget> view =
        sheet(QDateTime::currentDateTimeUtc(), MotionSettings::system().reduceMotion());
    return ViewImage::tryWrite(ViewImage::render(*view, 2), path);
}

} // namespace talvoren::PillPreview
