#pragma once

#include "commitments/ActionProposal.h"
#include "commitments/AgentInbox.h"
#include "commitments/Commitments.h"
#include "commitments/ProposalSheet.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace talvoren {

class MeetingStore;
class Preferences;
namespace SettingsKit {
class SegmentedPicker;
}

// The "Open commitments" page: every action item of every finished meeting in five sections,
// organised by a model only when the meetings changed, with ticks, Mine / Everyone, the agent's
// next step and its inbox of proposals waiting for approval.
//
// Main thread. The organiser and the agent run off it.
class CommitmentsView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // Organises parsed items (blocks; throws with a sentence, Cancelled once the token is
        // set). None: no model can run.
        std::function<Commitments::Organized(const QList<Commitments::Item>&, const QList<Meeting>&,
                                             const CancellationToken&)>
            organize;
        // Whether a model can organise now; without it (or without `organize`) the parsed list
        // stays with a note.
        std::function<bool()> canOrganize;
        // The name of the model in use, for "… is reading N meetings…" and the agent's texts; read
        // at every redraw, so a model changed in Settings shows at once.
        std::function<QString()> modelName = [] { return QStringLiteral("The model"); };
        // One proposal for one commitment (blocks; throws with a sentence).
        std::function<ActionProposal(const Commitments::Item&, const QList<Meeting>&)> propose;
        ProposalSheet::Approve approve;
        QString inboxPath = AgentInbox::location();
        QString commitmentsFile = Commitments::fileLocation();
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        // Says a sentence to the user's screen reader, if one runs: news of a result that came
        // while the page was shown.
        std::function<void(const QString&)> announce;
    };

    // `select` opens a meeting in the hosting screen.
    CommitmentsView(MeetingStore& store, Preferences& preferences, Services services,
                    std::function<void(const QString& meetingID)> select, QWidget* parent = nullptr);
    ~CommitmentsView() override;

    const QList<Commitments::Item>& items() const { return m_items; }
    const QList<ActionProposal>& proposals() const { return m_proposals; }
    std::optional<QString> note() const { return m_note; }
    bool isOrganizing() const { return m_organizing; }
    void setMineOnly(bool mineOnly);
    void toggle(const Commitments::Item& item);
    void load(bool force);
    void nextStep(const Commitments::Item& item);
    void review(const ActionProposal& proposal);
    ProposalSheet* sheet() const { return m_sheet; }
    // Section titles and row tasks as shown, for tests.
    QStringList shownRows() const;

    static QList<Commitments::Item> sorted(QList<Commitments::Item> items);
    // Drops the process-wide organised list (tests).
    static void clearCache();

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent*) override;

private:
    void rebuild();
    // Shows `note` in the status line and tells it: it came after the page was shown.
    void tell(const QString& note);
    void readInbox(bool onlyWhenChanged);
    // The sheet for a proposal the agent has just drafted, shown unasked when the user has gone
    // on in another window meanwhile.
    void reviewLate(const ActionProposal& proposal);
    void makeSheet(const ActionProposal& proposal);
    void storeChanged();

    MeetingStore& m_store;
    Preferences& m_preferences;
    Services m_services;
    std::function<void(const QString&)> m_select;
    QList<Commitments::Item> m_items;
    std::optional<QString> m_model;
    bool m_organizing = false;
    std::optional<QString> m_note;
    bool m_mineOnly = true;
    SettingsKit::SegmentedPicker* m_whose = nullptr;
    QSet<QString> m_ticked;
    QList<ActionProposal> m_proposals;
    std::optional<QString> m_thinking;
    QString m_key;
    // This page's latest load: only the latest load of all may set the list, so a slower earlier
    // run never replaces a newer list with an older one.
    quint64 m_generation = 0;
    // The load the page started by itself: cancelled when the page leaves the screen or a newer
    // load starts; a re-read the user asked for runs to its end.
    CancellationToken m_autoLoad;
    QTimer m_inboxTick;
    QPointer<ProposalSheet> m_sheet;
    QBoxLayout* m_top = nullptr;
    QVBoxLayout* m_content = nullptr;
    // The title, which screen readers hear the page by as it opens, with the intro and the status.
    QWidget* m_heading = nullptr;
    QString m_intro;
    QLabel* m_status = nullptr;
    QWidget* m_reading = nullptr;
    QLabel* m_readingText = nullptr;
    QHBoxLayout* m_badgeRow = nullptr;
};

} // namespace talvoren
