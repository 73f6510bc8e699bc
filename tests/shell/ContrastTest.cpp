// Every text every window draws, in the states a user reaches, light and dark, read on the pixels
// behind it: 4.5:1 for text, 3:1 for large text.
#include "support/PaintedTexts.h"
#include "ViewRender.h"
#include "WindowStates.h"

#include "home/DemoMeetings.h"
#include "home/HomeRouter.h"
#include "onboarding/OnboardingKit.h"
#include "settings-window/SettingsEntry.h"
#include "settings/AppAppearance.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "shell/CommandPalette.h"
#include "shell/ScratchpadStore.h"
#include "support/MemoryPreferences.h"
#include "ui/Brand.h"
#include "ui/Motion.h"
#include "ui/Talv.h"
#include "ui/ViewStyle.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace talvoren {
namespace {

using Kind = ShellWindows::Kind;

// One text a window draws: what it is (for a failure), where (in the window), and whether it is
// large text (24 px, or 18.66 px bold), which needs 3:1 rather than 4.5:1.
struct Drawn {
    QString what;
    QRect area;
    bool large = false;
    // A part a view paints, which may draw no text where it is.
    bool painted = false;
    // A run's own box, tight on its glyphs, read by its strokes; a widget's place holds more
    // than its words (a frame, a gradient), so it is read by its darkest ink.
    bool stroked = false;
};

bool isLarge(const QFont& font) {
    const qreal px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return px >= 24 || (px >= 18.66 && font.weight() >= QFont::Bold);
}

// Where `button` draws its title: inside its frame, so the frame's own edge is not the ink.
QRect titleArea(QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    QStyle* style = button->style();
    if (qobject_cast<QCheckBox*>(button))
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    if (qobject_cast<QRadioButton*>(button))
        return style->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    if (qobject_cast<QPushButton*>(button))
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button).adjusted(1, 1, -1, -1);
    return button->rect().adjusted(3, 3, -3, -3);
}

// Every text the visible, enabled widgets of `window` draw: labels, button titles, the text or
// placeholder of each field, a picker's choice, and the parts a painted view tells the
// accessibility bus it draws (a chart's figures, a list's rows, a meter's word).
QList<Drawn> drawnTexts(QWidget& window) {
    QList<Drawn> out;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || !w->isEnabled() || w->width() <= 0 || w->height() <= 0 ||
            qobject_cast<QScrollBar*>(w))
            continue;
        const QRect shown = w->visibleRegion().boundingRect();
        if (shown.isEmpty()) continue;
        const auto add = [&](const QString& text, const QRect& area, const QFont& font) {
            const QRect inside = area & shown;
            if (text.trimmed().isEmpty() || inside.isEmpty()) return false;
            out << Drawn{QStringLiteral("%1 '%2' \"%3\"")
                             .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                  text.simplified().left(50)),
                         QRect(w->mapTo(&window, inside.topLeft()), inside.size()), isLarge(font)};
            return true;
        };
        if (auto* label = qobject_cast<QLabel*>(w)) {
            add(label->text(), label->contentsRect(), label->font());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const auto* tool = qobject_cast<QToolButton*>(button);
            if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull()) continue;
            add(button->text(), titleArea(button), button->font());
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            const QString text = field->text().isEmpty()                  ? field->placeholderText()
                                 : field->echoMode() == QLineEdit::Normal ? field->text()
                                                                          : QString();
            add(text, field->rect().adjusted(4, 3, -4, -3), field->font());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            const QString text =
                plain->toPlainText().isEmpty() ? plain->placeholderText() : plain->toPlainText();
            add(text, plain->viewport()->geometry().adjusted(2, 2, -2, -2), plain->font());
        } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
            const QString text =
                rich->toPlainText().isEmpty() ? rich->placeholderText() : rich->toPlainText();
            add(text, rich->viewport()->geometry().adjusted(2, 2, -2, -2), rich->font());
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            add(box->currentText(), box->rect().adjusted(6, 3, -24, -3), box->font());
        } else if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(w)) {
            // Parts a view paints, each told with its place; they have no widget of their own, and
            // what a part tells the ear may not be drawn in its place (a chart's day, its bar).
            int parts = 0;
            for (int i = 0; i < read->childCount(); ++i) {
                QAccessibleInterface* part = read->child(i);
                if (!part || part->object()) continue;
                ++parts;
                const QRect global = part->rect();
                if (add(part->text(QAccessible::Name),
                        QRect(w->mapFromGlobal(global.topLeft()), global.size()), w->font()))
                    out.last().painted = true;
            }
            // A control that paints its own title (onboarding's buttons): its title is its name.
            const QAccessible::Role role = read->role();
            const bool titled = role == QAccessible::Button || role == QAccessible::CheckBox ||
                                role == QAccessible::RadioButton;
            if (parts == 0 && titled && w->findChildren<QWidget*>().isEmpty())
                add(read->text(QAccessible::Name), w->rect(), w->font());
        }
    }
    return out;
}

// Each text of `window` that reads under its ratio on the picture of it, one line each.
QStringList contrastFaults(QWidget& window, const QString& name) {
    static QTemporaryDir fallback;
    const QString folder = qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR")
                               ? qEnvironmentVariable("TALVOREN_VIEW_DIR")
                               : fallback.path();
    QDir().mkpath(folder);
    const QImage image = window.grab().toImage();
    image.save(QStringLiteral("%1/contrast-%2.png").arg(folder, name));
    const qreal ratio = image.devicePixelRatio();
    QStringList faults;
    QList<Drawn> texts = drawnTexts(window);
    // Every run of text as it was painted, whatever painted it: a span of a label, a style's
    // button title, a chart's axis, a list's row, a badge.
    const std::vector<testing::PaintedText> runs = testing::PaintedTexts::of(window);
    for (const testing::PaintedText& run : runs) {
        // A control that cannot be used says so by being faint; a word mark's full stop has no
        // word to read.
        const bool words = std::any_of(run.text.cbegin(), run.text.cend(),
                                       [](QChar c) { return c.isLetterOrNumber(); });
        if (!run.widget || !run.widget->isEnabled() || !words) continue;
        texts << Drawn{QStringLiteral("%1 '%2' painted \"%3\"")
                           .arg(QString::fromLatin1(run.widget->metaObject()->className()),
                                run.widget->objectName(), run.text.simplified().left(50)),
                       run.area, isLarge(run.font), false, true};
    }
    for (const Drawn& text : texts) {
        const QRect pixels(text.area.topLeft() * ratio, text.area.size() * ratio);
        const double read =
            text.stroked ? testing::strokeContrast(image, pixels) : testing::textContrast(image, pixels);
        // A painted part with nothing but a hairline in its place draws no text there.
        if (text.painted && read < 1.5) continue;
        const double needed = text.large ? 3.0 : 4.5;
        if (read < needed)
            faults << QStringLiteral("%1: %2 reads %3:1, needs %4:1")
                          .arg(name, text.what)
                          .arg(read, 0, 'f', 2)
                          .arg(needed, 0, 'f', 1);
    }
    // A choice drawn only as a shape (a theme's dot, a preset's circles) is found by its shape:
    // 3:1 between the shape and the ground around it, read outside the words under it.
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || !button->isEnabled() || !button->text().isEmpty() ||
            !button->icon().isNull())
            continue;
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(button);
        if (!read || read->role() != QAccessible::RadioButton) continue;
        const QRect area(button->mapTo(&window, QPoint()) * ratio, button->size() * ratio);
        // Scrolled out of the window's picture: nothing of it shows.
        if (!area.intersects(image.rect())) continue;
        QRegion shape(area & image.rect());
        for (const testing::PaintedText& run : runs)
            if (run.widget == button) shape -= QRect(QRect(run.area.topLeft() * ratio, run.area.size() * ratio));
        // The ground is what the edge of the button's place shows.
        QHash<QRgb, int> edge;
        const QRect inside = area & image.rect();
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++edge[image.pixel(x, inside.top()) | 0xFF000000u];
            ++edge[image.pixel(x, inside.bottom()) | 0xFF000000u];
        }
        const QRgb ground = std::max_element(edge.cbegin(), edge.cend()).key();
        double best = 1;
        for (const QRect& r : shape)
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    best = std::max(best, testing::contrast(QColor(ground), QColor(image.pixel(x, y))));
        if (best < 3.0)
            faults << QStringLiteral("%1: the shape of %2 '%3' reads %4:1, needs 3.0:1")
                          .arg(name, QString::fromLatin1(button->metaObject()->className()),
                               read->text(QAccessible::Name))
                          .arg(best, 0, 'f', 2);
    }
    return faults;
}

class TextContrast : public testing::WindowStates {
protected:
    // Still pictures: a view caught fading in, or a caret blinking, is not what a user reads.
    Motion::Environment m_motion = Motion::environment();
    int m_flash = QApplication::cursorFlashTime();
    TextContrast() {
        Motion::environment().reduceMotion = [] { return true; };
        QApplication::setCursorFlashTime(0);
    }
    ~TextContrast() override {
        Motion::environment() = m_motion;
        QApplication::setCursorFlashTime(m_flash);
    }

    struct Row {
        Kind kind;
        const char* state;
        std::function<void(ShellWindows&)> open;
    };

    // Each row in both appearances, in a new set of windows at the size the window opens at.
    void runTable(const QList<Row>& rows) {
        for (const auto& [look, lookName] :
             {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
            apply(look);
            for (const Row& row : rows) {
                testing::MemoryPreferences defaults;
                ShellWindows shell(factories, defaults);
                row.open(shell);
                settle();
                QWidget* window = shell.window(row.kind);
                ASSERT_TRUE(window) << row.state;
                window->setAttribute(Qt::WA_DontShowOnScreen);
                window->show();
                settle();
                const QStringList faults = contrastFaults(
                    *window, QStringLiteral("%1-%2").arg(QLatin1String(row.state), QLatin1String(lookName)));
                EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
            }
        }
        apply(AppAppearance::light);
    }
};

TEST_F(TextContrast, EveryTextOfEveryWindowReadsOnWhatIsDrawnBehindIt) {
    DemoMeetings::seed(store, {}, now);
    Meeting failed = meeting(QStringLiteral("failed"));
    store.save(failed);
    startRecordingWithAnswers();
    const QString recordingId = controller->current()->id;
    HistoryItem changed;
    changed.date = QDateTime::currentDateTime();
    changed.appName = QStringLiteral("Mousepad");
    changed.raw = QStringLiteral("um send the deck before the call");
    changed.text = QStringLiteral("Send the deck before the call.");
    // Heard on this computer, so its row shows the badge that says so.
    changed.transcriber = QStringLiteral("apple-speech");
    changed.cleanup = QStringLiteral("rules");
    HistoryStore::shared().add(changed);
    HistoryItem cloud = changed;
    cloud.id = QUuid::createUuid();
    cloud.appName = QStringLiteral("Firefox");
    cloud.transcriber = QStringLiteral("groq");
    HistoryStore::shared().add(cloud);
    const auto scratchpad = [](QList<ScratchNote> notes) {
        return [notes](ShellWindows& s) {
            ScratchpadStore::shared().setNotes(notes);
            s.openScratchpad();
        };
    };
    const QDateTime noted = QDateTime::currentDateTime().addSecs(-600);
    const QList<ScratchNote> notes{
        {QUuid::createUuid(), noted, noted, QStringLiteral("Call the printer about the proofs")},
        {QUuid::createUuid(), noted.addDays(-1), noted.addDays(-1), QStringLiteral("Gift ideas")}};

    const auto home = [](HomePage page, std::function<void(ShellWindows&)> then = {}) {
        return [page, then](ShellWindows& shell) {
            shell.showHome(page);
            settle();
            if (then) then(shell);
        };
    };
    const auto settingsTab = [](SettingsTab tab) {
        return [tab](ShellWindows& shell) { shell.showSettings(tab); };
    };
    QList<Row> rows{
        {Kind::home, "home", home(HomePage::home)},
        {Kind::home, "meetings-recording",
         home(HomePage::meetings, [&](ShellWindows& shell) { shell.home().setMeeting(recordingId); })},
        {Kind::home, "meetings-failed",
         home(HomePage::meetings, [&](ShellWindows& shell) { shell.home().setMeeting(failed.id); })},
        {Kind::home, "commitments",
         home(HomePage::meetings,
              [](ShellWindows& shell) { shell.home().setMeeting(HomeRouter::commitments); })},
        {Kind::home, "history", home(HomePage::history)},
        {Kind::home, "themes", home(HomePage::appearance)},
        {Kind::home, "writing-style", home(HomePage::style)},
        {Kind::home, "dictionary", home(HomePage::dictionary)},
        {Kind::home, "snippets", home(HomePage::snippets)},
        {Kind::home, "settings-general", settingsTab(SettingsTab::general)},
        {Kind::home, "settings-meetings", settingsTab(SettingsTab::meetings)},
        {Kind::home, "settings-advanced", settingsTab(SettingsTab::advanced)},
        {Kind::scratchpad, "scratchpad-empty", scratchpad({})},
        // The newest note selected, its time on the selection.
        {Kind::scratchpad, "scratchpad-notes", scratchpad(notes)},
        {Kind::stats, "your-week", [](ShellWindows& s) { s.openStats(); }},
        {Kind::feedback, "contact-support", [](ShellWindows& s) { s.openFeedback(); }},
        {Kind::practice, "practice", [](ShellWindows& s) { s.openPractice(); }},
    };
    for (int step = 0; step <= 5; ++step) {
        static const char* names[] = {"onboarding-0", "onboarding-1", "onboarding-2",
                                      "onboarding-3", "onboarding-4", "onboarding-5"};
        rows << Row{Kind::onboarding, names[step], [step](ShellWindows& s) { s.showOnboarding(step); }};
    }
    runTable(rows);
    ScratchpadStore::shared().setNotes({});
}

// The palette, which is no window of the shell's: its rows, the selected one, and its no-match line.
TEST_F(TextContrast, ThePaletteReadsWithRowsAndWithNothingMatching) {
    QList<PaletteCommand> commands;
    for (const char* title : {"Start meeting notes", "Scratchpad", "Your week"})
        commands << PaletteCommand{QString::fromLatin1(title),
                                   QString::fromLatin1(title),
                                   QStringLiteral("Settings \u2192 General"),
                                   QString(),
                                   QStringLiteral("gearshape"),
                                   [] {}};
    for (const auto& [look, lookName] :
         {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
        apply(look);
        for (const char* query : {"", "zebra crossing"}) {
            QWidget panel;
            panel.setAttribute(Qt::WA_DontShowOnScreen);
            panel.setAutoFillBackground(true);
            auto* view = new PaletteView(
                commands, [] {}, &panel);
            panel.resize(view->size());
            view->setQuery(QString::fromLatin1(query));
            panel.show();
            settle();
            const QStringList faults = contrastFaults(
                panel,
                QStringLiteral("palette-%1-%2").arg(*query ? "none" : "rows", QLatin1String(lookName)));
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        }
    }
    apply(AppAppearance::light);
}

// Every text colour of the shared styles on each ground it is drawn on, at the smallest text size
// the views use, light and dark: the texts a view paints itself (a meter's "Quiet", a selected
// row's second line, a chart's axis) take their colours from these.
TEST_F(TextContrast, EveryTextStyleReadsOnEveryGroundItIsDrawnOn) {
    using Colour = std::function<QColor(const QWidget*)>;
    const Colour window = [](const QWidget* w) { return w->palette().color(QPalette::Window); };
    const Colour base = [](const QWidget* w) { return w->palette().color(QPalette::Base); };
    // The faint cards laid on a window: the live card, a commitment, a model row.
    const Colour card = [window](const QWidget* w) {
        return Talv::over(ViewStyle::secondary(w, 0.08), window(w));
    };
    const Colour highlight = [](const QWidget* w) { return w->palette().color(QPalette::Highlight); };
    const Colour talvBg = [](const QWidget* w) { return Talv::bg.on(w); };
    const Colour surface = [](const QWidget* w) { return Talv::surface.on(w); };
    const Colour backdrop = [](const QWidget*) { return Brand::backdropDeepest(); };
    const struct {
        const char* style;
        Colour ink;
        std::vector<std::pair<const char*, Colour>> grounds;
    } styles[] = {
        {"primary",
         [](const QWidget* w) { return ViewStyle::primary(w); },
         {{"window", window}, {"base", base}, {"card", card}}},
        {"secondary",
         [](const QWidget* w) { return ViewStyle::secondary(w); },
         {{"window", window}, {"base", base}, {"card", card}}},
        {"placeholder",
         [](const QWidget* w) { return w->palette().color(QPalette::PlaceholderText); },
         {{"base", base}, {"card", card}}},
        {"accent ink",
         [](const QWidget* w) { return ViewStyle::accentInk(w); },
         {{"window", window}, {"base", base}}},
        {"red",
         [](const QWidget* w) { return ViewStyle::readable(w, ViewStyle::red()); },
         {{"window", window}, {"base", base}}},
        {"green",
         [](const QWidget* w) { return ViewStyle::readable(w, ViewStyle::green()); },
         {{"window", window}, {"base", base}}},
        {"selected",
         [](const QWidget* w) { return w->palette().color(QPalette::HighlightedText); },
         {{"highlight", highlight}}},
        {"Talv ink",
         [](const QWidget* w) { return Talv::ink.on(w); },
         {{"bg", talvBg}, {"surface", surface}}},
        {"Talv muted",
         [](const QWidget* w) { return Talv::muted.on(w); },
         {{"bg", talvBg}, {"surface", surface}}},
        {"Talv accent ink",
         [](const QWidget* w) { return Talv::talvInk.on(w); },
         {{"bg", talvBg}, {"surface", surface}}},
        {"button ink",
         [](const QWidget* w) { return Talv::ctaInk.on(w); },
         {{"button", [](const QWidget* w) { return Talv::cta.on(w); }}}},
        {"white on red",
         [](const QWidget*) { return QColor(Qt::white); },
         {{"stop button", [](const QWidget*) { return Talv::underWhite(Talv::systemRed()); }}}},
        {"white on mint",
         [](const QWidget*) { return QColor(Qt::white); },
         {{"main button", [](const QWidget*) { return Brand::mintFill(); }}}},
        {"onboarding secondary",
         [](const QWidget*) { return Talv::over(OnboardingKit::secondary(), Brand::backdropDeepest()); },
         {{"backdrop", backdrop}}},
        {"mint on backdrop",
         [](const QWidget*) { return Brand::mintOnBackdrop(); },
         {{"backdrop", backdrop}}},
    };
    for (const auto& [look, lookName] :
         {std::pair{AppAppearance::light, "light"}, std::pair{AppAppearance::dark, "dark"}}) {
        apply(look);
        QStringList faults;
        for (const auto& row : styles)
            for (const auto& [groundName, ground] : row.grounds) {
                QWidget sheet;
                sheet.setAttribute(Qt::WA_DontShowOnScreen);
                auto* text = new QLabel(QStringLiteral("Quiet 0:51 \u201cAg\u201d"), &sheet);
                text->setFont(ViewStyle::caption());
                QPalette p = sheet.palette();
                p.setColor(QPalette::Window, ground(&sheet));
                sheet.setPalette(p);
                sheet.setAutoFillBackground(true);
                QPalette ink = text->palette();
                ink.setColor(QPalette::WindowText, row.ink(&sheet));
                text->setPalette(ink);
                text->move(6, 4);
                text->adjustSize();
                sheet.resize(text->width() + 12, text->height() + 8);
                sheet.show();
                settle();
                const QImage image = sheet.grab().toImage();
                const qreal ratio = image.devicePixelRatio();
                const double read =
                    testing::strokeContrast(image, QRect(text->pos() * ratio, text->size() * ratio));
                if (read < 4.5)
                    faults << QStringLiteral("%1 on %2: %3:1")
                                  .arg(QLatin1String(row.style), QLatin1String(groundName))
                                  .arg(read, 0, 'f', 2);
            }
        EXPECT_TRUE(faults.isEmpty()) << lookName << ":\n" << faults.join('\n').toStdString();
    }
    apply(AppAppearance::light);
}

} // namespace
} // namespace talvoren
