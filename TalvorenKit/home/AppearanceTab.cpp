/*
 * Builds the settings page for the look of the windows and of the dictation indicator, with live
 * previews and a small theme editor. Its controls write to AppSettings or go through the theme
 * editor; they do not touch the previews themselves. The way back is through signals: a changed
 * style, theme, scale or custom theme schedules refreshEditor(), which syncs the preview models,
 * the name field, the theme dots and the colour wells, while a change to the saved themes rebuilds
 * their list. File and colour choosers are called through replaceable function members.
 */
#include "home/AppearanceTab.h"

#include "indicator/IndicatorAccent.h"
#include "indicator/PillModel.h"
#include "indicator/PillView.h"
#include "platform/ScreenReader.h"
#include "settings/AppSettings.h"
#include "ui/AccessibleRoles.h"
#include "ui/HomeKit.h"
#include "ui/Layouts.h"
#include "ui/SettingsKit.h"
#include "ui/ViewStyle.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

namespace talvoren {

namespace {

QString themeLabel(IndicatorTheme theme) {
    QString raw = toRaw(theme);
    if (!raw.isEmpty()) raw[0] = raw[0].toUpper();
    return raw;
}

// The dark ground under the previews.
class PreviewGround : public QWidget {
public:
    explicit PreviewGround(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor::fromRgbF(0.12f, 0.14f, 0.22f));
        g.setColorAt(1, QColor::fromRgbF(0.22f, 0.18f, 0.30f));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), 12, 12);
    }
};

// Three overlapping circles of a theme's colours.
class Swatch : public QWidget {
public:
    Swatch(const UserTheme& theme, QWidget* parent) : QWidget(parent), m_theme(theme) {
        // Three 16 wide circles set 10 apart overlap by 6 twice, so they span 16 * 3 - 12 = 36;
        // the extra 2 leave one point on each side for the outline.
        setFixedSize(16 * 3 - 12 + 2, 18);
        // The preset buttons hold a swatch as a child; letting the mouse through makes a click on
        // the circles press the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QString fields[3] = {m_theme.accent, m_theme.command, m_theme.ask};
        for (int i = 0; i < 3; ++i) {
            // A field that does not parse as hex takes the fallback colour, so a swatch has three
            // circles whatever the theme holds.
            p.setBrush(parseHex(fields[i]).value_or(UserTheme::fallback()));
            p.setPen(QPen(palette().color(QPalette::Window), 1.5));
            p.drawEllipse(QRectF(1 + i * 10, 1, 16, 16));
        }
    }

private:
    UserTheme m_theme;
};

// `hue`, or it darkened (on a light ground) or lightened (on a dark one) until it stands 3:1 off
// `ground`: the edge of a shape that must be seen.
QColor edgeOn(const QColor& ground, const QColor& hue) {
    // Heads for black or white, whichever contrasts more with the ground, as the other could run
    // out of contrast before reaching the target.
    const QColor end = Talv::contrast(Qt::black, ground) >= Talv::contrast(Qt::white, ground)
                           ? QColor(Qt::black)
                           : QColor(Qt::white);
    QColor edge = hue;
    // A hue that already reaches 3.3 comes back unchanged. Otherwise it is mixed with the end
    // colour in steps of 5 percent, each from the original hue and not from the last mix: a red
    // part of 0.8 heading for black is 0.6 at step 5. Step 20 is the end colour itself, so the
    // loop stops there at the latest.
    for (int step = 1; step <= 20 && Talv::contrast(edge, ground) < 3.3; ++step) {
        const float t = float(step) / 20.0f;
        edge = QColor::fromRgbF(hue.redF() + (end.redF() - hue.redF()) * t,
                                hue.greenF() + (end.greenF() - hue.greenF()) * t,
                                hue.blueF() + (end.blueF() - hue.blueF()) * t);
    }
    return edge;
}

// A theme's circle in the "Theme" row, ringed when it is the current theme.
class ThemeDot : public QToolButton {
public:
    ThemeDot(IndicatorTheme theme, AppSettings& settings, QWidget* parent)
        : QToolButton(parent), m_theme(theme), m_settings(settings) {
        setFixedSize(48, 40);
        setToolTip(themeLabel(theme));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(width() / 2.0 - 11, 2, 22, 22);
        const QColor fill =
            IndicatorAccent::color(DictationMode::dictation, m_theme, false, m_settings.customTheme(), 0);
        p.setBrush(fill);
        // Read from the settings at each paint, so a repaint is enough to move the ring; the dot
        // keeps no state of its own to update.
        const bool current = m_settings.indicatorTheme() == m_theme;
        QColor ring = palette().color(QPalette::WindowText);
        ring.setAlphaF(0.9f);
        // The dot is the whole control: its edge stands 3:1 off the window, in its own hue.
        p.setPen(QPen(current ? ring : edgeOn(ground(), fill), current ? 2.5 : 1.5));
        p.drawEllipse(circle);
        QFont f = ViewStyle::caption();
        f.setPixelSize(9);
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(0, 26, width(), 14), Qt::AlignCenter, themeLabel(m_theme));
    }

private:
    // The window's colour as it shows, over what lies under it when it is translucent.
    QColor ground() const {
        return Talv::over(palette().color(QPalette::Window), Talv::isDark(this) ? Qt::black : Qt::white);
    }

    IndicatorTheme m_theme;
    AppSettings& m_settings;
};

// A colour well: a rounded square of the colour that opens the chooser.
class ColourWell : public QPushButton {
public:
    // The colour is asked for at every paint instead of being stored, so the well holds no copy
    // that could go stale. The function is already called here, through refresh(), and must
    // therefore work at construction.
    ColourWell(std::function<QColor()> colour, QWidget* parent)
        : QPushButton(parent), m_colour(std::move(colour)) {
        setFixedSize(44, 22);
        setCursor(Qt::PointingHandCursor);
        refresh();
    }
    // Its colour, drawn and said.
    void refresh() {
        // The name is a copy, unlike the drawn colour, so a plain update() would leave a screen
        // reader with the old value. QColor(255, 128, 0) gives #FF8000.
        setAccessibleName(m_colour().name(QColor::HexRgb).toUpper());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(m_colour());
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlphaF(0.25f);
        p.setPen(QPen(edge, 1));
        // A one point line is centred on its path; moving the path in by half a point keeps the
        // whole line inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }

private:
    std::function<QColor()> m_colour;
};

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ViewStyle::headline());
    label->setContentsMargins(0, 10, 0, 2);
    return label;
}

} // namespace

PreviewModels::PreviewModels(AppSettings& settings) : m_settings(settings) {
    // The tab labels its previews by position, so this order must match the captions Dictation,
    // Command and Ask there.
    const DictationMode modes[3] = {DictationMode::dictation, DictationMode::command, DictationMode::ask};
    for (const DictationMode mode : modes) {
        auto* model = new PillModel;
        model->setMode(mode);
        model->setPhase(PillModel::Phase::recording());
        model->setStartedAt(QDateTime::currentDateTime().addSecs(-12));
        AudioMeter& meter = model->meter();
        meter.level = meter.targetLevel = 0.6f;
        meter.bands = meter.targetBands = {0.7f, 0.55f, 0.4f};
        m_models << model;
    }
    // Style, theme and scale are set in one place only, so new models go through the same step as
    // later changes.
    sync();
}

PreviewModels::~PreviewModels() {
    qDeleteAll(m_models);
}

void PreviewModels::sync() {
    for (PillModel* model : m_models) {
        model->setStyle(m_settings.indicatorStyle());
        model->setTheme(m_settings.indicatorTheme());
        // The previews run at four fifths of the chosen scale: a setting of 1.4 gives 1.12 here.
        model->setScale(m_settings.indicatorScale() * 0.8);
    }
}

AppearanceTab::AppearanceTab(AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_editor(settings),
      m_previews(std::make_unique<PreviewModels>(settings)) {
    // The three choosers are function members that importTheme(), exportTheme() and the colour
    // wells call, so another function can be assigned in their place. A replacement must report a
    // cancelled dialog the same way: an empty path for files, no value for a colour.
    chooseImport = [this] {
        return QFileDialog::getOpenFileName(this, tr("Import theme"), QString(),
                                            tr("Talvoren themes (*.talvorentheme *.json)"));
    };
    chooseExport = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, tr("Export theme"), proposed,
                                            tr("Talvoren themes (*.talvorentheme)"));
    };
    chooseColour = [this](const QColor& initial) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(initial, this);
        // A cancelled QColorDialog returns an invalid colour, which must not reach the theme.
        return c.isValid() ? std::optional(c) : std::nullopt;
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 8, 14, 14);
    column->setSpacing(8);

    column->addWidget(sectionTitle(tr("Preview"), this));
    auto* ground = new PreviewGround(this);
    auto* previews = new QHBoxLayout(ground);
    previews->setContentsMargins(0, 6, 0, 6);
    previews->setSpacing(14);
    previews->addStretch();
    const QString names[3] = {tr("Dictation"), tr("Command"), tr("Ask")};
    for (int i = 0; i < 3; ++i) {
        auto* cell = new QVBoxLayout;
        cell->setSpacing(6);
        auto* view = new PillView(*m_previews->models().at(i), MotionSettings::system(), ground);
        view->setFixedSize(190, 110);
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell->addWidget(view);
        auto* caption = new QLabel(names[i], ground);
        caption->setFont(ViewStyle::caption());
        // Fixed white, not a palette colour, since the ground stays dark in a light window too.
        caption->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7);"));
        caption->setAlignment(Qt::AlignCenter);
        cell->addWidget(caption);
        previews->addLayout(cell);
    }
    previews->addStretch();
    column->addWidget(ground);

    column->addWidget(sectionTitle(tr("Talvoren windows"), this));
    auto* windows = new QFormLayout;
    auto* appearance = new SettingsKit::SegmentedPicker(this);
    appearance->setObjectName(QStringLiteral("appearance"));
    // As wide as its three titles, not the whole row.
    appearance->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QStringList looks;
    for (const AppAppearance look : allCases<AppAppearance>())
        looks << label(look);
    appearance->setSegments(looks);
    SettingsKit::follow(appearance, settings, &AppSettings::appAppearanceChanged, [appearance, &settings] {
        // Segments were added in the order of allCases(), so an index stands for the same look in
        // both directions.
        appearance->setCurrent(int(allCases<AppAppearance>().indexOf(settings.appAppearance())));
    });
    connect(appearance, &SettingsKit::SegmentedPicker::activated, this,
            [this](int index) { m_settings.setAppAppearance(allCases<AppAppearance>().value(index)); });
    windows->addRow(tr("Appearance"), appearance);
    column->addLayout(windows);

    column->addWidget(sectionTitle(tr("Dictation indicator"), this));
    auto* indicator = new QFormLayout;
    auto* style = new QComboBox(this);
    for (const IndicatorStyle s : allCases<IndicatorStyle>())
        style->addItem(label(s));
    // The first addItem() already makes index 0 current. Were the signal connected before this
    // line, filling the box would overwrite the stored style with the first one. The position and
    // sounds boxes below need the same order.
    style->setCurrentIndex(int(allCases<IndicatorStyle>().indexOf(settings.indicatorStyle())));
    connect(style, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_settings.setIndicatorStyle(allCases<IndicatorStyle>().value(i)); });
    indicator->addRow(tr("Style"), style);
    // A row of its own, which the row's label names, as it names each of its choices.
    auto* themeRow = new QWidget(this);
    auto* themes = new QHBoxLayout(themeRow);
    themes->setContentsMargins(0, 0, 0, 0);
    themes->setSpacing(10);
    for (const IndicatorTheme theme : allCases<IndicatorTheme>()) {
        auto* dot = new ThemeDot(theme, settings, themeRow);
        // The ring shows the current theme; a screen reader hears it as the selected one.
        AccessibleRoles::exposeChoice(dot, [&settings, theme] { return settings.indicatorTheme() == theme; });
        // The click changes only the setting; the ring follows when indicatorThemeChanged leads to
        // refreshEditor().
        connect(dot, &QToolButton::clicked, this, [this, theme] { m_settings.setIndicatorTheme(theme); });
        m_repaint << dot;
        themes->addWidget(dot);
    }
    themes->addStretch();
    indicator->addRow(tr("Theme"), themeRow);
    auto* size = new QHBoxLayout;
    size->addWidget(new HomeIcon(QStringLiteral("textformat.size.smaller"), 14, Talv::muted, this));
    auto* slider = new QSlider(Qt::Horizontal, this);
    // Heard as a percentage of the standard size.
    AccessibleRoles::exposeValueIn(slider, 5);
    slider->setObjectName(QStringLiteral("size"));
    slider->setAccessibleName(tr("Size"));
    // Stops of 0.05 from 0.8 to 1.4, kept as whole twentieths so the ends write exactly.
    slider->setRange(16, 28);
    // Rounded, since a product such as 1.15 * 20 need not come out as exactly 23, and a plain cast
    // could drop to the stop below. The slider clamps a stored scale outside its range, and as the
    // signal is connected afterwards, that does not rewrite the setting.
    slider->setValue(int(std::lround(settings.indicatorScale() * 20)));
    connect(slider, &QSlider::valueChanged, this, [this](int v) { m_settings.setIndicatorScale(v / 20.0); });
    size->addWidget(slider, 1);
    size->addWidget(new HomeIcon(QStringLiteral("textformat.size.larger"), 16, Talv::muted, this));
    indicator->addRow(tr("Size"), size);
    auto* position = new QComboBox(this);
    for (const IndicatorPosition p : allCases<IndicatorPosition>())
        position->addItem(label(p));
    position->setCurrentIndex(int(allCases<IndicatorPosition>().indexOf(settings.indicatorPosition())));
    connect(position, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_settings.setIndicatorPosition(allCases<IndicatorPosition>().value(i)); });
    indicator->addRow(tr("Show it"), position);
    auto* captions = new QCheckBox(tr("Live captions while you speak"), this);
    captions->setChecked(settings.showCaptions());
    connect(captions, &QCheckBox::toggled, this, [this](bool on) { m_settings.setShowCaptions(on); });
    indicator->addRow(QString(), captions);
    auto* sounds = new QComboBox(this);
    for (const SoundTheme s : allCases<SoundTheme>())
        sounds->addItem(label(s));
    sounds->setCurrentIndex(int(allCases<SoundTheme>().indexOf(settings.soundTheme())));
    connect(sounds, &QComboBox::currentIndexChanged, this,
            [this](int i) { m_settings.setSoundTheme(allCases<SoundTheme>().value(i)); });
    indicator->addRow(tr("Sounds"), sounds);
    column->addLayout(indicator);

    column->addWidget(sectionTitle(tr("Make your own theme"), this));
    auto* editor = new QFormLayout;
    m_name = new QLineEdit(settings.customTheme().name, this);
    m_name->setObjectName(QStringLiteral("themeName"));
    // textEdited fires for typing only, not for setText(), so refreshEditor() can fill the field
    // without sending the name back to the editor.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& name) { m_editor.setName(name); });
    editor->addRow(tr("Name"), m_name);
    const std::pair<QString, ThemeEditor::Field> wells[3] = {
        {tr("Dictation colour"), ThemeEditor::Field::accent},
        {tr("Command mode colour"), ThemeEditor::Field::command},
        {tr("Ask mode colour"), ThemeEditor::Field::ask}};
    for (const auto& [title, field] : wells) {
        // A plain copy for the lambdas, because C++17 does not let them capture a structured
        // binding.
        const ThemeEditor::Field f = field;
        auto* well = new ColourWell([this, f] { return m_editor.colour(f); }, this);
        connect(well, &QPushButton::clicked, this, [this, f] {
            if (const auto picked = chooseColour(m_editor.colour(f))) m_editor.setColour(f, *picked);
        });
        m_repaint << well;
        editor->addRow(title, well);
    }
    auto* presetRow = new QWidget(this);
    auto* presets = new QHBoxLayout(presetRow);
    presets->setContentsMargins(0, 0, 0, 0);
    presets->setSpacing(8);
    for (const UserTheme& preset : UserTheme::presets()) {
        auto* button = new QToolButton(presetRow);
        button->setToolTip(preset.name);
        button->setAutoRaise(true);
        button->setFixedSize(44, 22);
        auto* swatch = new Swatch(preset, button);
        swatch->move(4, 2);
        // Selected while the theme being made has its three colours.
        AccessibleRoles::exposeChoice(button, [this, preset] {
            // parseHex() yields an optional, and an empty one equals no colour, so a preset with
            // an unreadable field is never marked as selected.
            return m_editor.colour(ThemeEditor::Field::accent) == parseHex(preset.accent) &&
                   m_editor.colour(ThemeEditor::Field::command) == parseHex(preset.command) &&
                   m_editor.colour(ThemeEditor::Field::ask) == parseHex(preset.ask);
        });
        connect(button, &QToolButton::clicked, this, [this, preset] { m_editor.use(preset, false); });
        presets->addWidget(button);
    }
    presets->addStretch();
    editor->addRow(tr("Start from"), presetRow);
    column->addLayout(editor);
    auto* actions = new QHBoxLayout;
    auto* save = new QPushButton(tr("Save theme"), this);
    save->setObjectName(QStringLiteral("saveTheme"));
    auto* importButton = new QPushButton(tr("Import…"), this);
    importButton->setObjectName(QStringLiteral("importTheme"));
    auto* exportButton = new QPushButton(tr("Export…"), this);
    exportButton->setObjectName(QStringLiteral("exportTheme"));
    connect(save, &QPushButton::clicked, this, [this] { setMessage(m_editor.save()); });
    connect(importButton, &QPushButton::clicked, this, &AppearanceTab::importTheme);
    // Reads the custom theme at the moment of the click, so the file gets the current one and not
    // that from when the page was built.
    connect(exportButton, &QPushButton::clicked, this, [this] { exportTheme(m_settings.customTheme()); });
    actions->addWidget(save);
    actions->addWidget(importButton);
    actions->addWidget(exportButton);
    actions->addStretch();
    m_messageLabel = new QLabel(this);
    m_messageLabel->setFont(ViewStyle::caption());
    m_messageLabel->setObjectName(QStringLiteral("message"));
    ViewStyle::setSecondary(m_messageLabel);
    actions->addWidget(m_messageLabel);
    column->addLayout(actions);

    // Title and rows share one container, so rebuildSaved() can hide both with a single call while
    // no theme is saved.
    m_savedSection = new QWidget(this);
    m_savedSection->setObjectName(QStringLiteral("yourThemes"));
    auto* savedColumn = new QVBoxLayout(m_savedSection);
    savedColumn->setContentsMargins(0, 0, 0, 0);
    savedColumn->addWidget(sectionTitle(tr("Your themes"), m_savedSection));
    m_savedRows = new QVBoxLayout;
    savedColumn->addLayout(m_savedRows);
    column->addWidget(m_savedSection);
    column->addStretch();

    // Every settings change, from here or elsewhere, reaches the previews after the change has
    // taken effect.
    const auto later = [this] { QTimer::singleShot(0, this, [this] { refreshEditor(); }); };
    // A zero timer runs once control is back in the event loop, after the code that made the
    // change has finished. Passing `this` as its context cancels the call if the tab is destroyed
    // first.
    connect(&settings, &AppSettings::indicatorStyleChanged, this, later);
    connect(&settings, &AppSettings::indicatorThemeChanged, this, later);
    connect(&settings, &AppSettings::indicatorScaleChanged, this, later);
    connect(&settings, &AppSettings::customThemeChanged, this, later);
    connect(&settings, &AppSettings::savedThemesChanged, this, &AppearanceTab::rebuildSaved);
    // The first fill; it uses m_savedRows, m_savedSection and m_repaint, so it has to come after
    // they are set up.
    rebuildSaved();
}

AppearanceTab::~AppearanceTab() = default;

void AppearanceTab::setMessage(const QString& message) {
    m_message = message;
    m_messageLabel->setText(message);
}

void AppearanceTab::repaintChoices() {
    // A well also carries its colour as an accessible name, which refresh() renews; a theme dot
    // reads what it needs while painting, so update() is enough.
    for (QWidget* w : m_repaint)
        if (auto* well = dynamic_cast<ColourWell*>(w))
            well->refresh();
        else
            w->update();
    // After every repaint, so a screen reader hears the new state of each choice.
    for (QWidget* w : m_repaint)
        AccessibleRoles::choiceChanged(w);
}

void AppearanceTab::refreshEditor() {
    m_previews->sync();
    // setText() puts the cursor at the end and drops the undo history. When an edit in the field
    // itself leads back here, the names already agree, and skipping the call leaves the user's
    // cursor where it was.
    if (m_name->text() != m_settings.customTheme().name) m_name->setText(m_settings.customTheme().name);
    repaintChoices();
}

void AppearanceTab::rebuildSaved() {
    // The list is built anew from the settings; without clearing first, each change would add all
    // rows again below the old ones.
    clearLayout(m_savedRows);
    const QList<UserTheme> saved = m_settings.savedThemes();
    m_savedSection->setVisible(!saved.isEmpty());
    for (const UserTheme& theme : saved) {
        auto* row = new QHBoxLayout;
        row->addWidget(new Swatch(theme, m_savedSection));
        auto* name = new QLabel(theme.name, m_savedSection);
        name->setTextFormat(Qt::PlainText); // a shared theme's name is anyone's text
        row->addWidget(name);
        row->addStretch();
        auto* use = new QPushButton(tr("Use"), m_savedSection);
        // The lambdas copy the theme, because the reference points into `saved`, which is gone by
        // the time a button is clicked.
        connect(use, &QPushButton::clicked, this, [this, theme] { m_editor.use(theme, true); });
        auto* exportButton = new QPushButton(tr("Export…"), m_savedSection);
        connect(exportButton, &QPushButton::clicked, this, [this, theme] { exportTheme(theme); });
        // Every saved theme has these: a screen reader says which theme each acts on.
        use->setAccessibleName(tr("Use %1").arg(theme.name));
        exportButton->setAccessibleName(tr("Export %1\u2026").arg(theme.name));
        auto* trash = new QToolButton(m_savedSection);
        trash->setAutoRaise(true);
        trash->setObjectName(QStringLiteral("deleteTheme"));
        trash->setToolTip(tr("Delete"));
        trash->setAccessibleName(tr("Delete %1").arg(theme.name));
        trash->setIcon(QIcon([&] {
            // 32 pixels at a ratio of 2 make a 16 point icon, which is why the glyph is painted
            // into a 16 by 16 rectangle.
            QPixmap pm(32, 32);
            pm.setDevicePixelRatio(2);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            HomeKit::paintIcon(p, QRectF(0, 0, 16, 16), QStringLiteral("trash"), Talv::systemRed());
            return pm;
        }()));
        connect(trash, &QToolButton::clicked, this, [this, theme] { m_editor.remove(theme); });
        row->addWidget(use);
        row->addWidget(exportButton);
        row->addWidget(trash);
        m_savedRows->addLayout(row);
    }
    repaintChoices();
}

void AppearanceTab::importTheme() {
    const QString path = chooseImport();
    // An empty path means the dialog was cancelled: nothing is read and the last message stays.
    if (path.isEmpty()) return;
    setMessage(m_editor.importFile(path));
}

// Serves both the editor's own Export button and the one in each saved row; the theme comes from
// the caller, and its proposed file name only prefills the dialog.
void AppearanceTab::exportTheme(const UserTheme& theme) {
    const QString path = chooseExport(ThemeEditor::proposedFileName(theme));
    if (path.isEmpty()) return;
    setMessage(m_editor.exportTo(theme, path));
}

} // namespace talvoren
