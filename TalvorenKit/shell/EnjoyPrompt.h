#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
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
    // Shows the question with its text and hands over the user's answer when it comes; the app
    // goes on meanwhile.
    std::function<void(const QString& informative, std::function<void(Answer)> answered)> ask;
    // Shows the testimonial form and hands over what was written, none when cancelled.
    std::function<void(std::function<void(std::optional<Quote>)> written)> askForQuote;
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
// The question, not yet shown, owned by the caller: "Love It", "Something's Wrong" and "Not Now",
// the default; Return and Escape answer "Not Now".
QMessageBox* question(const QString& informative);
// The testimonial form, not yet shown, owned by the caller: the texts, then the quote ("quote"),
// the name ("name") and the permission check box ("mayQuote"), then Send and Cancel, neither the
// default: Return in the name field neither sends nor throws the words away.
QMessageBox* quoteForm();
// The button of the form that sends.
QAbstractButton* sendButton(QMessageBox& form);
// The app's: the standard defaults, the shared history and the desktop's alerts. Nobody asked for
// the question: it shows beside the program the user types into, without its keys.
void maybeAsk();

} // namespace EnjoyPrompt
} // namespace talvoren
