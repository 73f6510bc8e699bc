#pragma once

#include "knowledge/Knowledge.h"
#include "meetings-window/MeetingsWindowKit.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QVBoxLayout;

namespace talvoren {

class AskMeetingsView;
class MeetingDetail;

// The meetings screen: every stored meeting in a sidebar under the chat and the commitments
// page, the selected one beside it, and a toolbar button that starts or stops a recording.
// Keeps only its selection: "ask", "commitments", a meeting id or nothing.
class MeetingsView : public QWidget {
    Q_OBJECT
public:
    struct Badge {
        QString text;
        QString symbol;
        std::optional<QColor> color; // none: the row's secondary colour
        friend bool operator==(const Badge&, const Badge&) = default;
    };

    MeetingsView(MeetingsWindowContext& context, std::optional<QString> initialSelection = std::nullopt,
                 QList<Knowledge::Turn> initialTurns = {}, QWidget* parent = nullptr);

    std::optional<QString> selection() const { return m_selection; }
    void setSelection(const std::optional<QString>& selection);

    // The small status label of a sidebar row; none for a ready meeting not made on the device.
    static std::optional<Badge> statusBadge(const Meeting& meeting);
    // "Mar 4, 2026 at 9:30 AM · 41 min": the caption line of a row, without the badge.
    static QString rowCaption(const Meeting& meeting, const QLocale& locale);

    QListWidget* sidebar() const { return m_list; }
    QWidget* emptyState() const { return m_empty; }
    QPushButton* sampleButton() const { return m_sample; }
    QLabel* sampleMessage() const { return m_sampleMessage; }
    QPushButton* toggleButton() const { return m_toggle; }
    // The view the detail column shows: "ask", "commitments", "meeting:<id>" or "none".
    QString detailKind() const { return m_detailKind; }
    QWidget* detail() const { return m_detail; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void storeChanged();
    void rebuildList();
    void rebuildDetail();
    void updateToggle();
    void loadSamples();

    MeetingsWindowContext& m_context;
    std::optional<QString> m_selection;
    QList<Knowledge::Turn> m_initialTurns;
    std::optional<QString> m_firstId;
    bool m_filling = false;

    QPushButton* m_toggle;
    QListWidget* m_list;
    QWidget* m_empty;
    QPushButton* m_sample;
    QLabel* m_sampleMessage; // why the samples did not all land
    QVBoxLayout* m_detailHost;
    QPointer<QWidget> m_detail;
    QString m_detailKind;
};

} // namespace talvoren
