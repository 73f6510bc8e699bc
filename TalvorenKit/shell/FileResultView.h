#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace talvoren {

class FileResultModel;

// The window of one transcribed file: its progress, its error, or its text with a switch to the
// transcript as heard, the word count and Copy.
class FileResultView : public QWidget {
    Q_OBJECT

public:
    explicit FileResultView(FileResultModel* model, QWidget* parent = nullptr);

    bool showRaw() const;
    void setShowRaw(bool on);
    bool copied() const { return m_copied; }
    // Puts the text shown on the clipboard.
    void copy();
    QString shownText() const;
    QString wordCountText() const;

private:
    void refresh();
    void refreshPage();

    FileResultModel* m_model;
    bool m_copied = false;
    int m_toldPage = -1; // the page whose news the focus was last moved to
    QStackedWidget* m_pages = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    QTextBrowser* m_text = nullptr;
    QCheckBox* m_showRaw = nullptr;
    QLabel* m_words = nullptr;
    QPushButton* m_copy = nullptr;
};

} // namespace talvoren
