/*
 * Asks the user once whether they like the app and takes the answer on to a testimonial form, the
 * feedback window or nowhere. The maybeAsk without arguments fills a Host with the app's services
 * and calls the other one, which decides through isDue, marks the question as asked and then works
 * through the host's callbacks. The answers arrive later, so the callbacks share ownership of a
 * copy of the host. question and quoteForm build boxes without showing them, and object names tie
 * their buttons and fields to the code that reads them.
 */
#include "shell/EnjoyPrompt.h"

#include "platform/AppNotifications.h"
#include "platform/Preferences.h"
#include "platform/Questions.h"
#include "settings/HistoryStore.h"
#include "ui/Fronting.h"
#include "web/Insights.h"
#include "web/Updater.h"
#include "web/WebService.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace talvoren::EnjoyPrompt {

namespace {

// Set by maybeAsk and read there as false when absent; under another key, users who were already
// asked would be asked again.
const QString askedKey = QStringLiteral("enjoy.asked");

// Given to the button in quoteForm and looked up in sendButton, so both must use this one
// constant.
const QString sendName = QStringLiteral("send");

// Opened by the user's "Love It": it comes forward with the keyboard in the quote field.
void quoteAlert(std::function<void(std::optional<Quote>)> written) {
    QMessageBox* box = quoteForm();
    box->setWindowModality(Qt::NonModal);
    // The fields are children of the box, so these pointers stay valid just as long as the box
    // does; the object names must match those set in quoteForm.
    auto* quote = box->findChild<QPlainTextEdit*>(QStringLiteral("quote"));
    auto* name = box->findChild<QLineEdit*>(QStringLiteral("name"));
    auto* may = box->findChild<QCheckBox*>(QStringLiteral("mayQuote"));
    QAbstractButton* send = sendButton(*box);
    Questions::whenAnswered(box, [written, send, quote, name, may](QAbstractButton* chosen) {
        // Cancel, or an answer without a button, hands over none, so maybeAsk can tell it from a
        // form sent with an empty quote.
        written(chosen && chosen == send
                    ? std::optional(Quote{quote->toPlainText(), name->text(), may->isChecked()})
                    : std::nullopt);
    });
    box->show();
    Fronting::bringToFront(box);
    quote->setFocus();
}

} // namespace

QMessageBox* quoteForm() {
    auto* box = new QMessageBox;
    box->setText(QObject::tr("Thank you! What do you like about it?"));
    box->setInformativeText(QObject::tr("One or two sentences is perfect."));
    // Return in the name field sends nothing, nor throws the words away: neither is the default.
    // Not the accepting role either, whose first button a button box makes the default as it shows.
    QPushButton* send = box->addButton(QObject::tr("Send"), QMessageBox::ActionRole);
    send->setObjectName(sendName);
    send->setAutoDefault(false);
    box->addButton(QObject::tr("Cancel"), QMessageBox::RejectRole)->setAutoDefault(false);
    auto* accessory = new QWidget;
    accessory->setObjectName(QStringLiteral("quoteForm"));
    accessory->setMinimumWidth(320);
    auto* stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 4, 0, 4);
    auto* quote = new QPlainTextEdit;
    quote->setObjectName(QStringLiteral("quote"));
    quote->setAccessibleName(QObject::tr("What you would tell others"));
    quote->setFixedHeight(60);
    quote->setPlaceholderText(QObject::tr("e.g. It types my Hinglish perfectly and saves me an hour a day."));
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("name"));
    name->setAccessibleName(QObject::tr("Your name and role"));
    name->setPlaceholderText(QObject::tr("Your name and role (optional), e.g. Priya, product designer"));
    auto* may = new QCheckBox(QObject::tr("Talvoren may quote this on its website"));
    may->setObjectName(QStringLiteral("mayQuote"));
    stack->addWidget(quote);
    stack->addWidget(name);
    stack->addWidget(may);
    // The box's own grid: the form goes under the texts and above the buttons, as an alert's
    // accessory view.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        auto* buttons = box->findChild<QDialogButtonBox*>();
        // Without a button box in the grid the form goes into a new last row. Otherwise it takes
        // the buttons' row and they move one down: buttons at row 3 go to row 4 and the form gets
        // row 3.
        int row = grid->rowCount(), column = 0, rows = 1, columns = grid->columnCount();
        if (const int at = buttons ? grid->indexOf(buttons) : -1; at >= 0) {
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            grid->removeWidget(buttons);
            grid->addWidget(buttons, row + 1, column, rows, columns);
        }
        grid->addWidget(accessory, row, 0, 1, grid->columnCount());
    }
    return box;
}

QAbstractButton* sendButton(QMessageBox& form) {
    return form.findChild<QPushButton*>(sendName);
}

QMessageBox* question(const QString& informative) {
    auto* box = new QMessageBox;
    box->setWindowTitle(QStringLiteral("Talvoren"));
    box->setText(QObject::tr("Enjoying Talvoren?"));
    box->setInformativeText(informative);
    // Only a deliberate choice opens the form or the feedback window: Return and Escape say
    // "Not Now".
    QPushButton* love = box->addButton(QObject::tr("Love It"), QMessageBox::AcceptRole);
    // The object names, not the translated labels, are what maybeAsk compares when the answer
    // comes.
    love->setObjectName(QStringLiteral("love"));
    love->setAutoDefault(false);
    QPushButton* wrong = box->addButton(QObject::tr("Something's Wrong"), QMessageBox::ActionRole);
    wrong->setObjectName(QStringLiteral("wrong"));
    wrong->setAutoDefault(false);
    QPushButton* later = box->addButton(QObject::tr("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(later);
    box->setEscapeButton(later);
    return box;
}

bool isDue(bool asked, qint64 secondsSinceInstall, int dictations) {
    // Two weeks are 14 × 86,400 = 1,209,600 s, the first value that passes; 50 dictations is the
    // first count that does.
    return !asked && secondsSinceInstall > 1209599 && dictations > 49;
}

std::optional<QJsonObject> record(const Quote& quote, const QString& installID, const QString& version) {
    const QString text = quote.text.trimmed();
    // A quote of nothing but spaces counts as empty and yields no record, so the caller sends
    // nothing.
    if (text.isEmpty()) return std::nullopt;
    const QString name = quote.name.trimmed();
    QString message = (quote.mayQuote ? QStringLiteral("[testimonial · may quote] ")
                                      : QStringLiteral("[testimonial · private] ")) +
                      text;
    // With permission, the quote " Great " and the name "Designer", the message is "[testimonial ·
    // may quote] Great — Designer"; without a name it ends after the quote.
    if (!name.isEmpty()) message += QStringLiteral(" — ") + name;
    return QJsonObject{{QStringLiteral("message"), message},
                       {QStringLiteral("id"), installID},
                       {QStringLiteral("version"), version}};
}

void maybeAsk(Preferences& defaults, const Host& host) {
    const qint64 seconds = host.secondsSinceInstall();
    const int count = host.dictations();
    if (!isDue(defaults.boolValue(askedKey).value_or(false), seconds, count)) return;
    // Stored before the question is shown, so that a second call while it is open, or a launch
    // after the app ended without an answer, does not ask again.
    defaults.setBool(askedKey, true);
    // Whole days: 1,300,000 s / 86,400 gives 15. isDue has passed, so the count is at least 50 and
    // the days at least 14.
    const QString informative =
        QStringLiteral("You've dictated %1 times in %2 days. Talvoren is made by one person, "
                       "and a sentence from you helps more than you'd think.")
            .arg(count)
            .arg(seconds / 86400);
    // The answer comes while the app goes on: the host outlives this call.
    auto kept = std::make_shared<Host>(host);
    host.ask(informative, [kept](Answer answer) {
        switch (answer) {
        case Answer::love:
            // The inner callback holds the host too, which must last until the testimonial is
            // sent, well after this answer has been handled.
            kept->askForQuote([kept](std::optional<Quote> quote) {
                if (!quote) return;
                if (const std::optional<QJsonObject> body = record(*quote, kept->installID, kept->version))
                    kept->send(*body);
            });
            break;
        case Answer::wrong:
            kept->openFeedback();
            break;
        case Answer::notNow:
            break;
        }
    });
}

void maybeAsk() {
    static std::unique_ptr<Preferences> defaults = PreferencesDomains::standard();
    Host host;
    host.secondsSinceInstall = [] {
        return Insights::secondsSinceInstall(*defaults, QDateTime::currentDateTimeUtc());
    };
    host.dictations = [] { return int(HistoryStore::shared().items().size()); };
    host.ask = [](const QString& informative, std::function<void(Answer)> answered) {
        Questions::askUnasked(question(informative), [answered](QAbstractButton* chosen) {
            // No button at all gives an empty name, which falls through to notNow like the third
            // button.
            const QString name = chosen ? chosen->objectName() : QString();
            answered(name == QLatin1String("love")    ? Answer::love
                     : name == QLatin1String("wrong") ? Answer::wrong
                                                      : Answer::notNow);
        });
    };
    host.askForQuote = quoteAlert;
    // Runs on a pool thread with its own copy of body, so the network does not hold up the
    // interface.
    host.send = [](const QJsonObject& body) {
        // The outcome is not shown: a lost testimonial is not worth an error.
        (void)QtConcurrent::run([body] {
            try {
                Insights::post(WebService::http(), Insights::endpoint(), QStringLiteral("feedback"), body);
            } catch (const std::exception&) {
            }
        });
    };
    host.openFeedback = [] { Q_EMIT AppNotifications::shared().openFeedback(); };
    host.installID = Insights::installID(*defaults);
    host.version = Updater::currentVersion();
    maybeAsk(*defaults, host);
}

} // namespace talvoren::EnjoyPrompt
