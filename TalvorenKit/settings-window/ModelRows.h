#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace talvoren {

class AppSettings;

// A switch for an optional on-device speech model with its download on request: the button, a
// progress bar with the percent, "Downloaded and ready", and the download's error. Models are
// never removed here and a running download cannot be cancelled.
class ModelRow : public QWidget {
public:
    struct Model {
        QString title;
        QString description;
        QString buttonTitle;
        bool (AppSettings::*read)() const;
        void (AppSettings::*write)(bool);
        void (AppSettings::*changed)();
        std::function<bool()> isReady;
        // Blocking; reports fractions 0...1 from any thread; throws std::exception on failure.
        std::function<void(const std::function<void(double)>&)> download;
        bool credits = false;
        // Why a download started elsewhere (at the end of onboarding) failed; none when none did.
        std::function<std::optional<QString>()> lastFailure = {};
    };

    ModelRow(AppSettings& settings, Model model, QWidget* parent = nullptr);

    // "Downloading… 42%"; the percent is dropped for a fraction that is not a number.
    static QString progressText(double fraction);
    // The open-source credits file shipped with the program, when there is one.
    static std::optional<QString> creditsFile();

    void download();
    bool ready() const { return m_ready; }
    std::optional<double> progress() const { return m_progress; }
    QString error() const { return m_error.value_or(QString()); }
    QPushButton* downloadButton() const { return m_button; }
    QString progressLabel() const;
    bool detailsShown() const;

private:
    void refresh();

    AppSettings& m_settings;
    Model m_model;
    bool m_ready;
    std::optional<double> m_progress;
    std::optional<QString> m_error;
    QWidget* m_details;
    QWidget* m_readyLabel;
    QPushButton* m_button;
    QWidget* m_bar;
    QProgressBar* m_progressBar;
    QLabel* m_percent;
    QLabel* m_errorLabel;
};

// The on-device Whisper model.
class WhisperRow : public ModelRow {
public:
    explicit WhisperRow(AppSettings& settings, QWidget* parent = nullptr);
    static Model model();
};

// The recogniser of Indian languages, with its credits line.
class IndicRow : public ModelRow {
public:
    explicit IndicRow(AppSettings& settings, QWidget* parent = nullptr);
    static Model model();
};

} // namespace talvoren
