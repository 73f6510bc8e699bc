#include "dictation/DictationController.h"

namespace talvoren {

// The take processing replaces this: for now a finished take only returns the controller to idle.
void DictationController::process(Samples, FocusContext, DictationMode, QString, QList<ChunkTask> chunks,
                                  Samples, std::optional<PolishTask>) {
    for (ChunkTask& task : chunks)
        task.cancel.cancel();
    setState(State::idle);
}

// The correction learner's pending check, once a learner is attached.
void DictationController::checkLearner() {}

} // namespace talvoren
