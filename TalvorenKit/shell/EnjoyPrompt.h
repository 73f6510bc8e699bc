#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QMessageBox;

namespace talvoren {

class Preferences;

// Once in an installation's life, after two weeks and fifty dictations: "Enjoying Talvoren?".
// A happy user may send a short testimonial; an unhappy one is taken to the feedback window.
namespace EnjoyPrompt {

enum class Answer { love, wrong, notNow };

struct Quote {
    QString text;
    QString name;
    bool mayQuote = false;
};

struct Host {
    std::function<qint64()> secondsSinceInstall;
    std::function<int()> dictations;
    // The question with its text; the user's answer.
    std::function<Answer(const QString& informative)> ask;
    // The testimonial form; none when cancelled.
    std::function<std::optional<Quote>()> askForQuote;
    std::function<void(const QJsonObject&)> send;
    std::function<void()> openFeedback;
    QString installID;
    QString version;
};

// True when the prompt is due: not asked before, more than 1,209,599 s and more than 49 items.
bool isDue(bool asked, qint64 secondsSinceInstall, int dictations);
// "[testimonial · may quote] quote — name"; none for an empty quote.
std::optional<QJsonObject> record(const Quote& quote, const QString& installID, const QString& version);

void maybeAsk(Preferences& defaults, const Host& host);
// The testimonial form, not yet shown, owned by the caller: the texts, then the quote ("quote"),
// the name ("name") and the permission check box ("mayQuote"), then Send and Cancel.
QMessageBox* quoteForm();
// The app's: the standard defaults, the shared history and the desktop's alerts.
void maybeAsk();

} // namespace EnjoyPrompt
} // namespace talvoren
