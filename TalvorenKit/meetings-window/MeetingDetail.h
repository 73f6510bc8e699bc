#pragma once

#include "meetings-window/MeetingsWindowKit.h"
#include "meetings/MeetingTools.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace talvoren {

class LiveRecordingCard;
class MeetingOperations;
namespace SettingsKit {
class SegmentedPicker;
}
using SettingsKit::SegmentedPicker;

// The output of a meeting tool, with Copy and Close.
class ResultSheet : public QDialog {
    Q_OBJECT
public:
    ResultSheet(const QString& title, const QString& text, QWidget* parent);
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* closeButton() const { return m_close; }
    QString text() const { return m_text; }

private:
    QString m_text;
    QPushButton* m_copy;
    QPushButton* m_close;
};

// The asking popover of a speaker chip: "Who is Speaker 2?".
class RenamePopover : public QWidget {
    Q_OBJECT
public:
    RenamePopover(const QString& label, const QString& name, QWidget* parent);
    QLineEdit* field() const { return m_field; }
    QPushButton* renameButton() const { return m_rename; }
    QString label() const { return m_label; }

Q_SIGNALS:
    void rename(const QString& label);

private:
    QString m_label;
    QLineEdit* m_field;
    QPushButton* m_rename;
};

// One stored meeting: the live card while it records, progress while it is processed, the error
// with Retry when processing failed, and its notes and transcript with their tools once ready.
// Every change is a new record saved through the store; the view follows the store's changes
// to its meeting.
class MeetingDetail : public QWidget {
    Q_OBJECT
public:
    MeetingDetail(MeetingsWindowContext& context, const Meeting& meeting, QWidget* parent = nullptr);
    ~MeetingDetail() override;

    const Meeting& meeting() const { return m_meeting; }
    int tab() const { return m_tab; }
    bool clean() const { return m_clean; }
    std::optional<QString> working() const { return m_working; }
    std::optional<QString> error() const { return m_error; }

    // For tests and the walkthrough: the controls as the user sees them.
    QLabel* titleLabel() const { return m_title; }
    QLabel* dateLabel() const { return m_date; }
    SegmentedPicker* tabPicker() const { return m_tabPicker; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* templateMenu() const { return m_templateMenu; }
    QPushButton* createMenu() const { return m_createMenu; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* retryButton() const { return m_retry; }
    QPushButton* cleanButton() const { return m_cleanUp; }
    QPushButton* cancelButton() const { return m_cancel; }
    SegmentedPicker* cleanPicker() const { return m_cleanPicker; }
    QList<QToolButton*> speakerChips() const { return m_chips; }
    RenamePopover* renamePopover() const { return m_popover; }
    ResultSheet* resultSheet() const { return m_sheet; }
    LiveRecordingCard* liveCard() const { return m_live; }
    // The text the page shows: the notes' Markdown or the transcript.
    QString shownText() const;

    // The status line of each long operation.
    static QString rewriteStatus(MeetingTemplate kind);
    static QString toolStatus(MeetingTools::Action action);
    static QString actionSymbol(MeetingTools::Action action);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    void rebuild();
    QWidget* buildStatusBody();
    QWidget* buildSpeakers(QWidget* parent);
    void storeChanged();
    void setTab(int tab);
    void setWorking(std::optional<QString> status);
    // The status line of the tool running in this view, else of the operation on the meeting.
    void showRunning();
    void setError(std::optional<QString> error);

    void cleanUp();
    void rewrite(MeetingTemplate kind);
    void run(MeetingTools::Action action);
    void exportMarkdown();
    void copy();
    void retry();
    void askDelete();
    void openRename(const QString& label, QToolButton* chip);
    void applyRename(const QString& label);

    MeetingsWindowContext& m_context;
    Meeting m_meeting;
    int m_tab = 0;
    bool m_clean = true;
    std::optional<QString> m_working;
    std::optional<QString> m_error;
    // The rewrites and clean copies, which outlive the view and save to their meeting.
    MeetingOperations& m_operations;
    // The tool whose sheet this view opens: its status line, and its number, which Cancel and a
    // later tool move on so that its result is dropped.
    std::optional<QString> m_tool;
    quint64 m_toolRun = 0;

    QLabel* m_title = nullptr;
    QLabel* m_date = nullptr;
    QWidget* m_badge = nullptr;
    QVBoxLayout* m_badgeHost = nullptr;
    SegmentedPicker* m_tabPicker = nullptr;
    QVBoxLayout* m_bodyHost = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_workingRow = nullptr;
    QLabel* m_workingText = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_templateMenu = nullptr;
    QPushButton* m_createMenu = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_copy = nullptr;
    QBoxLayout* m_header = nullptr;
    QHBoxLayout* m_barTop = nullptr;
    QHBoxLayout* m_barBottom = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_cleanUp = nullptr;
    SegmentedPicker* m_cleanPicker = nullptr;
    QList<QToolButton*> m_chips;
    LiveRecordingCard* m_live = nullptr;
    QPointer<RenamePopover> m_popover;
    QPointer<ResultSheet> m_sheet;
    QString m_shown;
};

} // namespace talvoren
