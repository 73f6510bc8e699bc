#include "cleanup/Cleanup.h"

#include "settings/ModelCredit.h"

namespace talvoren::Cleanup {

// Kept with the credit, which shows it and sits below the engines.
std::optional<QString> lastModel() { return ModelCredit::lastModel(); }

void setLastModel(const std::optional<QString>& model) { ModelCredit::setLastModel(model); }

} // namespace talvoren::Cleanup
