/*
 * Walks the user through three dictation exercises and then shows a closing page. The step index
 * drives everything: it selects the exercise, colours the progress capsules and, once it reaches
 * the step count, swaps the exercise page for the done page. Each text change in the box runs the
 * current exercise's check in refresh(), which unlocks Next and chooses the feedback; paintEvent()
 * runs the same check for the outline. Skip and Next both go through advance(), which empties the
 * box for the next step.
 */
#include "shell/PracticeView.h"

#include "settings/TrayPresence.h"
#include "ui/Symbols.h"
#include "ui/ViewStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvoren {

namespace {

// Must match the number of entries in exercises(): refresh() and paintEvent() index that list with
// any step below this value.
constexpr int stepCount = 3;

} // namespace

// The three capsules over the exercise.
class PracticeProgress : public QWidget {
public:
    explicit PracticeProgress(PracticeView* view) : QWidget(view), m_view(view) { setFixedHeight(5); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal spacing = 8;
        // Shares out what the gaps leave. At the view's 480 width less two margins of 22, 436
        // remain; minus 16 for two gaps, each capsule is 140 wide and they start at 0, 148 and
        // 296.
        const qreal w = (width() - spacing * (stepCount - 1)) / stepCount;
        for (int k = 0; k < stepCount; ++k) {
            // Finished steps are green, the current one has the accent colour and later ones are
            // faint. On the done page the step equals the count, so all three are green.
            const QColor color = k < m_view->m_step    ? ViewStyle::green()
                                 : k == m_view->m_step ? ViewStyle::accent(this)
                                                       : ViewStyle::secondary(this, 0.25);
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(k * (w + spacing), 0, w, height()), height() / 2.0, height() / 2.0);
            p.fillPath(capsule, color);
        }
    }

private:
    PracticeView* m_view;
};

// Built on the first call and shared by all views. The order is the order of the steps, and each
// check gets the box's text untrimmed. All three checks fail on empty text, so a step cannot start
// out passed.
const std::vector<PracticeView::Exercise>& PracticeView::exercises() {
    static const std::vector<Exercise> list{
        {QStringLiteral("A normal sentence"),
         QStringLiteral("\u201CHey, can you send me the deck before tomorrow's call?\u201D"),
         QStringLiteral("Talvoren adds the capital letter and the question mark for you."),
         [](const QString& text) {
             const QString t = text.trimmed();
             // Needs five words or more and a closing mark, ignoring blanks after it: "Can you
             // send me it?" passes, "Send it." has too few words.
             return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size() >= 5 &&
                    (t.endsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char('?')) ||
                     t.endsWith(QLatin1Char('!')));
         }},
        {QStringLiteral("Change your mind"),
         QStringLiteral("\u201CUm, let's meet on Tuesday, no wait, Wednesday.\u201D"),
         QStringLiteral("Ums vanish, and \u201Cno wait\u201D keeps only what you meant."),
         [](const QString& text) {
             const QString t = text.toLower();
             // Wednesday must have survived and Tuesday must be gone. The test at the start
             // catches "Um, let's", where a comma rather than a space follows.
             return t.contains(QLatin1String("wednesday")) && !t.contains(QLatin1String("tuesday")) &&
                    !t.contains(QLatin1String("um ")) && !t.startsWith(QLatin1String("um"));
         }},
        {QStringLiteral("A list"),
         QStringLiteral(
             "\u201CMy packing list: first my charger, second my passport, third sunscreen.\u201D"),
         QStringLiteral("Say \u201Cfirst\u2026 second\u2026 third\u2026\u201D and you get a numbered list."),
         [](const QString& text) {
             // The first two numbers are enough; the third item is not checked.
             return text.contains(QLatin1String("1.")) && text.contains(QLatin1String("2."));
         }},
    };
    return list;
}

PracticeView::PracticeView(const QString& talkKeyLabel, QWidget* parent)
    : QWidget(parent), m_talkKey(talkKeyLabel) {
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    m_progress = new PracticeProgress(this);
    column->addWidget(m_progress);

    m_exercisePage = new QWidget(this);
    auto* ex = new QVBoxLayout(m_exercisePage);
    ex->setContentsMargins(0, 0, 0, 0);
    ex->setSpacing(14);
    m_heading = new QLabel(m_exercisePage);
    m_heading->setFont(ViewStyle::headline());
    ex->addWidget(m_heading);
    auto* hold = new QLabel(tr("Hold %1 and say:").arg(m_talkKey), m_exercisePage);
    ViewStyle::setSecondary(hold);
    hold->setFont(ViewStyle::body());
    ex->addWidget(hold);
    m_say = new QLabel(m_exercisePage);
    m_say->setFont(ViewStyle::serif(15));
    m_say->setWordWrap(true);
    ex->addWidget(m_say);
    m_box = new QPlainTextEdit(m_exercisePage);
    m_box->setAccessibleName(tr("Practice box"));
    m_box->setFont(ViewStyle::body());
    m_box->setFixedHeight(110);
    m_box->setFrameShape(QFrame::NoFrame);
    m_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_box->document()->setDocumentMargin(8);
    // The view draws the box's rounded background and outline around it.
    QPalette boxPalette = m_box->palette();
    // Lets the rounded background painted by the view show through the text box, which would
    // otherwise cover it with its own square one.
    boxPalette.setColor(QPalette::Base, Qt::transparent);
    m_box->setPalette(boxPalette);
    m_box->viewport()->setAutoFillBackground(false);
    ex->addWidget(m_box);
    auto* feedbackRow = new QHBoxLayout;
    feedbackRow->setSpacing(6);
    // The icon is drawn once; refresh() only shows or hides it.
    m_feedbackIcon = new QLabel(m_exercisePage);
    m_feedbackIcon->setPixmap(Symbols::pixmap(QStringLiteral("checkmark.circle.fill"), 14, ViewStyle::green(),
                                              devicePixelRatioF()));
    feedbackRow->addWidget(m_feedbackIcon, 0, Qt::AlignTop);
    m_feedback = new QLabel(m_exercisePage);
    m_feedback->setWordWrap(true);
    feedbackRow->addWidget(m_feedback, 1);
    ex->addLayout(feedbackRow);
    auto* buttons = new QHBoxLayout;
    auto* skip = new QPushButton(tr("Skip"), m_exercisePage);
    m_next = new QPushButton(tr("Next"), m_exercisePage);
    m_next->setDefault(true);
    buttons->addWidget(skip);
    buttons->addStretch(1);
    buttons->addWidget(m_next);
    ex->addLayout(buttons);
    column->addWidget(m_exercisePage);

    m_donePage = new QWidget(this);
    auto* done = new QVBoxLayout(m_donePage);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(14);
    auto* ready = new QLabel(tr("You're ready \U0001F389"), m_donePage);
    QFont readyFont = ViewStyle::title2();
    readyFont.setWeight(QFont::DemiBold);
    ready->setFont(readyFont);
    done->addWidget(ready);
    auto* how = new QLabel(m_donePage);
    // Names the tray menu only while it can be reached. That can change while the view is open, so
    // the text is made again on each change.
    const auto sayHow = [this, how] {
        const TrayPresence& tray = TrayPresence::shared();
        how->setText(tray.menuReachable()
                         ? tr("Hold %1 in any app and talk. Press Ctrl+Alt+K (or use %2) to find anything "
                              "in Talvoren.")
                               .arg(m_talkKey, tray.menuPlace())
                         : tr("Hold %1 in any app and talk. Press Ctrl+Alt+K to find anything in Talvoren.")
                               .arg(m_talkKey));
    };
    sayHow();
    // The label is the context object, so the connection to the shared tray state ends when the
    // label is destroyed.
    connect(&TrayPresence::shared(), &TrayPresence::changed, how, sayHow);
    how->setWordWrap(true);
    how->setFont(ViewStyle::body());
    ViewStyle::setSecondary(how);
    done->addWidget(how);
    m_done = new QPushButton(tr("Done"), m_donePage);
    m_done->setDefault(true);
    done->addWidget(m_done, 0, Qt::AlignLeft);
    column->addWidget(m_donePage);
    // Takes up spare height, which keeps the visible page at the top.
    column->addStretch(1);

    // Covers typed, dictated and setText() changes alike, so the check needs no other trigger.
    connect(m_box, &QPlainTextEdit::textChanged, this, &PracticeView::refresh);
    connect(skip, &QPushButton::clicked, this, &PracticeView::advance);
    connect(m_next, &QPushButton::clicked, this, &PracticeView::advance);
    connect(m_done, &QPushButton::clicked, this, [] {
        // Closes whichever window is active, since the view may be embedded in one; with no active
        // window nothing happens.
        if (QWidget* key = QApplication::activeWindow()) key->close();
    });
    // Until this call both pages count as visible and the exercise labels are empty, so it must
    // come after all widgets are made.
    refresh();
    m_box->setFocus();
}

QString PracticeView::text() const {
    return m_box->toPlainText();
}

void PracticeView::setText(const QString& text) {
    m_box->setPlainText(text);
}

void PracticeView::advance() {
    // Goes up only. After the last exercise it equals the step count, and with the exercise page
    // hidden its buttons cannot raise it further.
    ++m_step;
    // Clearing would otherwise trigger refresh() through textChanged; muted, the update is left to
    // the one explicit call below.
    m_box->blockSignals(true);
    m_box->clear();
    m_box->blockSignals(false);
    refresh();
    m_box->setFocus();
}

void PracticeView::refresh() {
    const bool finished = m_step >= stepCount;
    m_exercisePage->setVisible(!finished);
    m_donePage->setVisible(finished);
    // The capsules read the step while painting, so they need a repaint to show a new one.
    m_progress->update();
    // Must return here, because past the last step there is no exercise to look up.
    if (finished) {
        m_done->setFocus();
        return;
    }
    const Exercise& e = exercises()[size_t(m_step)];
    m_heading->setText(tr("Step %1 of %2: %3").arg(m_step + 1).arg(stepCount).arg(e.title));
    m_say->setText(e.say);
    // Tab never stops on the line above the box: the box says what to say into it.
    m_box->setAccessibleDescription(e.say);
    const QString current = text();
    const bool passed = e.check(current);
    // Next opens only on a passed check, and closes again if an edit breaks it; Skip stays
    // available throughout.
    m_next->setEnabled(passed);
    m_feedbackIcon->setVisible(passed);
    // An untouched box gets no verdict, so the hint to try again appears only once there is text.
    m_feedback->setVisible(passed || !current.isEmpty());
    QPalette p = m_feedback->palette();
    if (passed) {
        m_feedback->setText(tr("Nice. %1").arg(e.tip));
        m_feedback->setFont(ViewStyle::body());
        p.setColor(QPalette::WindowText, ViewStyle::readable(this, ViewStyle::green()));
    } else {
        m_feedback->setText(tr("Not quite: try saying it again. (Click the box first, then hold the key.)"));
        m_feedback->setFont(ViewStyle::callout());
        p.setColor(QPalette::WindowText, ViewStyle::secondary(this));
    }
    m_feedback->setPalette(p);
    // The outline belongs to this widget's own painting, so a change in the box alone would not
    // recolour it.
    update();
}

// The box's outline: green once the check passes.
void PracticeView::paintEvent(QPaintEvent*) {
    if (m_step >= stepCount) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box lies inside the exercise page, so its position has to be mapped into this view's
    // coordinates.
    const QRect box(m_box->mapTo(this, QPoint(0, 0)), m_box->size());
    const bool passed = exercises()[size_t(m_step)].check(text());
    p.setPen(QPen(passed ? ViewStyle::green() : ViewStyle::secondary(this, 0.3), 1));
    p.setBrush(palette().color(QPalette::Base));
    // The half-pixel inset centres the 1-wide pen on a pixel row: a left edge at 22 is drawn at
    // 22.5 and fills exactly 22 to 23, which keeps the line sharp and inside the box.
    p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace talvoren
