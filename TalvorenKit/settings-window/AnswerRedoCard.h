#pragma once

#include "settings-window/HistoryRow.h"

namespace talvoren {

class AnswerCard;

// A history redo shown on the floating answer card: loading under the instruction, then the answer
// with the card's text buttons, or the failure without buttons.
class AnswerRedoCard final : public RedoCard {
public:
    explicit AnswerRedoCard(AnswerCard& card) : m_card(card) {}

    void showLoading(const QString& title, const QString& subtitle) override;
    void showAnswer(const QString& text) override;
    void showFailure(const QString& text) override;

private:
    AnswerCard& m_card;
};

} // namespace talvoren
