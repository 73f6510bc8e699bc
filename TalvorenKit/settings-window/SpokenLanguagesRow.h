#pragma once

#include <QStringList>
#include <QWidget>

class QPushButton;

namespace talvoren {

class AppSettings;

// "Languages I speak": a multi-select menu over every spoken language, titled with the choice.
class SpokenLanguagesRow : public QWidget {
public:
    explicit SpokenLanguagesRow(AppSettings& settings, QWidget* parent = nullptr);

    // The names of the known codes in list order joined by ", "; "Any language" when none is known.
    static QString summary(const QStringList& codes);
    // Removes the first occurrence of the code, or appends it.
    static QStringList toggled(const QStringList& codes, const QString& code);

    QPushButton* menuButton() const { return m_button; }
    void toggle(const QString& code);

private:
    void refresh();

    AppSettings& m_settings;
    QPushButton* m_button;
};

} // namespace talvoren
