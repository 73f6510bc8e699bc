/*
 * Passes each stage of a redo to the borrowed card: loading opens it with show, then the answer or
 * the failure replaces its content through update.
 */
#include "settings-window/AnswerRedoCard.h"

#include "commitments/AnswerCard.h"

namespace talvoren {

void AnswerRedoCard::showLoading(const QString& title, const QString& subtitle) {
    m_card.show(QStringLiteral("wand.and.stars"), title, subtitle, true);
}

void AnswerRedoCard::showAnswer(const QString& text) {
    m_card.update(text, m_card.textActions(text));
}

void AnswerRedoCard::showFailure(const QString& text) {
    m_card.update(text, {});
}

} // namespace talvoren
