#pragma once

#include "commitments/ActionRunner.h"
#include "commitments/CommitmentsView.h"
#include "commitments/ProposalSheet.h"

namespace talvoren {

class AppSettings;

// What the app hands the commitments page: the organiser and the next-step agent on the models
// `settings` choose at each call, the meeting search's transcript excerpts, and approvals carried
// out by the action runner.
namespace CommitmentsServices {

// `settings` must outlive the services.
CommitmentsView::Services app(const AppSettings& settings,
                              ActionRunner::Services runner = ActionRunner::Services::system());

// An approval for the review sheet: the runner starts on the main thread while the sheet's worker
// waits for its outcome. A cancelled approval stops the runner and throws Cancelled.
ProposalSheet::Approve approve(ActionRunner::Services runner);

// "NVIDIA Nemotron on Nebius Token Factory" and the like for the configured model, else "The model".
QString modelName(const AppSettings& settings);

} // namespace CommitmentsServices

} // namespace talvoren
