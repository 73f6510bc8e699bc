/*
 * Shows the progress, error or transcript of one file as three pages of a stack, chosen from what
 * the model holds. Each change of the model, and each turn of the raw switch, runs refresh, which
 * lets refreshPage pick and fill the page and then announces that page if it was not the last one
 * announced. The page indexes 0, 1 and 2 tie together the order of construction, refreshPage, the
 * news array and the copy shortcut. The view reads the model and does not change or own it.
 */
#include "shell/FileResultView.h"

#include "settings/HistoryStore.h"
#include "shell/FileTranscription.h"
#include "ui/Announcer.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// The small turning wheel beside the progress line.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        // Eight steps of 80 ms make one turn in 0.64 s.
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % spokes;
            update();
        });
    }

protected:
    // Tied to visibility: when the stack shows another page, the wheel is hidden and its timer
    // stops waking the app.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < spokes; ++i) {
            // Adding spokes keeps the left side of % from going negative. At step 0 spoke 0 gets
            // 1/8 and spoke 7 gets 1, so opacities run from 0.225 to 0.75; at step 1 the brightest
            // is spoke 0, one place on clockwise.
            const qreal fade = qreal((i - m_step + spokes) % spokes + 1) / spokes;
            p.setPen(QPen(ViewStyle::withAlpha(ViewStyle::primary(this), 0.15 + 0.6 * fade), 1.8,
                          Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -3.5), QPointF(0, -7));
            p.rotate(360.0 / spokes);
        }
    }

private:
    static constexpr int spokes = 8;
    QTimer m_timer;
    int m_step = 0;
};

} // namespace

// The model is held by plain pointer and must outlive the view.
FileResultView::FileResultView(FileResultModel* model, QWidget* parent) : QWidget(parent), m_model(model) {
    setMinimumSize(420, 300);
    ViewStyle::closeOnEscape(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    auto* progressPage = new QWidget(m_pages);
    auto* progressColumn = new QVBoxLayout(progressPage);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(8);
    progressRow->addWidget(new Spinner(progressPage));
    m_status = new QLabel(progressPage);
    m_status->setFont(ViewStyle::body());
    ViewStyle::setSecondary(m_status);
    progressRow->addWidget(m_status, 1);
    progressColumn->addLayout(progressRow);
    progressColumn->addStretch(1);
    m_pages->addWidget(progressPage);

    auto* errorPage = new QWidget(m_pages);
    auto* errorColumn = new QVBoxLayout(errorPage);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    auto* errorRow = new QHBoxLayout;
    errorRow->setSpacing(6);
    auto* errorIcon = new QLabel(errorPage);
    errorIcon->setPixmap(Symbols::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 14,
                                         ViewStyle::red(), devicePixelRatioF()));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    m_error = new QLabel(errorPage);
    m_error->setWordWrap(true);
    m_error->setFont(ViewStyle::body());
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, ViewStyle::readable(this, ViewStyle::red()));
    m_error->setPalette(red);
    errorRow->addWidget(m_error, 1);
    errorColumn->addLayout(errorRow);
    errorColumn->addStretch(1);
    m_pages->addWidget(errorPage);

    auto* resultPage = new QWidget(m_pages);
    auto* resultColumn = new QVBoxLayout(resultPage);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    resultColumn->setSpacing(12);
    m_text = new QTextBrowser(resultPage);
    m_text->setAccessibleName(tr("Transcript"));
    m_text->setFont(ViewStyle::body());
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->document()->setDocumentMargin(4);
    // The bar keeps its room whether or not it is needed, so lines do not wrap anew when the text
    // outgrows the page.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    resultColumn->addWidget(m_text, 1);
    auto* bottom = new QHBoxLayout;
    m_showRaw = new QCheckBox(tr("Show original transcript"), resultPage);
    bottom->addWidget(m_showRaw);
    bottom->addStretch(1);
    m_words = new QLabel(resultPage);
    m_words->setFont(ViewStyle::callout());
    ViewStyle::setSecondary(m_words);
    bottom->addWidget(m_words);
    m_copy = new QPushButton(tr("Copy"), resultPage);
    bottom->addWidget(m_copy);
    resultColumn->addLayout(bottom);
    m_pages->addWidget(resultPage);

    connect(m_showRaw, &QCheckBox::toggled, this, &FileResultView::refresh);
    connect(m_copy, &QPushButton::clicked, this, &FileResultView::copy);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // Page 2 is the result; on the others there is no finished transcript to copy.
        if (m_pages->currentIndex() == 2) copy();
    });
    connect(m_model, &FileResultModel::changed, this, &FileResultView::refresh);
    // Runs last, when every widget it touches exists, and picks the first page.
    refresh();
}

bool FileResultView::showRaw() const {
    return m_showRaw->isChecked();
}

void FileResultView::setShowRaw(bool on) {
    m_showRaw->setChecked(on);
}

QString FileResultView::shownText() const {
    return showRaw() ? m_model->raw() : m_model->text();
}

QString FileResultView::wordCountText() const {
    // Counts the polished text even while the original is shown, so the number does not change
    // with the switch.
    return tr("%1 words").arg(wordCount(m_model->text()));
}

void FileResultView::copy() {
    // Follows the switch: with the original shown, that is what lands on the clipboard.
    QGuiApplication::clipboard()->setText(shownText());
    m_copied = true;
    m_copy->setText(tr("Copied"));
}

void FileResultView::refresh() {
    refreshPage();
    // Each page's news is told as it comes: the progress, then the error or the transcript. The
    // focus moves with it, so Tab and the copy shortcut start from the transcript.
    if (m_pages->currentIndex() == m_toldPage) return;
    m_toldPage = m_pages->currentIndex();
    // Indexed by page, so it must keep the order in which the pages were added.
    QWidget* const news[] = {m_status, m_error, m_text};
    Announcer::announce(news[m_toldPage]);
}

void FileResultView::refreshPage() {
    // Status wins over error, and both over text: whoever sets an error or the text must clear the
    // status before it shows.
    if (const auto status = m_model->status()) {
        m_pages->setCurrentIndex(0);
        m_status->setText(*status);
    } else if (const auto error = m_model->error()) {
        m_pages->setCurrentIndex(1);
        m_error->setText(*error);
    } else {
        m_pages->setCurrentIndex(2);
        // Setting the text again would drop the user's selection and scroll position, so equal
        // text is left alone.
        if (m_text->toPlainText() != shownText()) m_text->setPlainText(shownText());
        // A screen reader on read-only text says its name and role, never its words: the name
        // carries them.
        m_text->setAccessibleName(tr("Transcript") + QStringLiteral(": ") + shownText());
        m_words->setText(wordCountText());
    }
}

} // namespace talvoren
