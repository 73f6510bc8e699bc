#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace talvoren {

class FileManager;

// How recent dictations went (counts, failures, median and slowest times) from the trace log,
// with a refresh and a way to the log file. Shows timings and errors only, never dictated text.
// The text is read again each time the view comes on screen and on "Refresh", never meanwhile.
//
// Main thread. Borrows the file manager.
class DiagnosticsSummary final : public QWidget {
    Q_OBJECT
public:
    // `logFolder` holds the trace log.
    DiagnosticsSummary(QString logFolder, FileManager& fileManager, QWidget* parent = nullptr);
    // The user's own log folder and file manager.
    explicit DiagnosticsSummary(QWidget* parent = nullptr);

    QString summary() const;
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_logFolder;
    FileManager& m_fileManager;
    QLabel* m_summary;
};

} // namespace talvoren
