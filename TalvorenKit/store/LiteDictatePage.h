#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace talvoren {

class AppSettings;
class LiteDictation;
class LiteMicButton;
class TalvButton;

// The store edition's home page: record, read, edit, copy and clear the running document.
class LiteDictatePage : public QWidget {
    Q_OBJECT
public:
    LiteDictatePage(LiteDictation& dictation, AppSettings& settings, QWidget* parent = nullptr);

    // The status line under the title for the dictation's phase.
    static QString status(const LiteDictation& dictation);

    LiteMicButton* micButton() const { return m_mic; }
    QPlainTextEdit* editor() const { return m_editor; }
    TalvButton* copyButton() const { return m_copy; }
    QPushButton* clearButton() const { return m_clear; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* shortcutProblem() const { return m_problem; }

private:
    void refresh();

    LiteDictation& m_dictation;
    LiteMicButton* m_mic = nullptr;
    QLabel* m_status = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    TalvButton* m_copy = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_problem = nullptr;
};

} // namespace talvoren
