#pragma once

#include "commitments/ActionProposal.h"
#include "platform/Cancellation.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace talvoren {

// The review of one proposal from the agent inbox: the user corrects it, then approves it,
// dismisses it for good or puts it off. Approval is the only road by which a proposal takes
// effect; nothing is sent or saved before it.
class ProposalSheet : public QDialog {
    Q_OBJECT
public:
    // Carries the proposal out and returns its confirmation sentence; throws with a sentence
    // for the user. Blocks: it runs off the main thread, and must do nothing once `cancel` is
    // set (the user dismissed or put off the proposal meanwhile).
    using Approve = std::function<QString(const ActionProposal&, const CancellationToken& cancel)>;
    // The confirmation after an approval, none after Dismiss; not called after "Not now".
    using Finish = std::function<void(const std::optional<QString>&)>;

    ProposalSheet(const ActionProposal& proposal, Approve approve, Finish onFinish, QString inboxPath,
                  QWidget* parent = nullptr);

    const ActionProposal& proposal() const { return m_proposal; }
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }
    // A title of spaces and tabs only cannot be approved.
    static bool canApprove(const QString& title);

    void approve();
    void dismissProposal();
    void notNow();
    // For a sheet nobody asked for in this moment: Return puts it off, only a click approves.
    void putOffOnReturn();

private:
    void updateButtons();

    ActionProposal m_proposal;
    Approve m_approveAction;
    Finish m_onFinish;
    QString m_inboxPath;
    bool m_running = false;
    QString m_error;
    CancellationToken m_cancel;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_approve = nullptr;
    QPushButton* m_later = nullptr;
    QWidget* m_working = nullptr;
};

} // namespace talvoren
