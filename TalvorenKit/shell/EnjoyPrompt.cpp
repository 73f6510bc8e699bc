#include "shell/EnjoyPrompt.h"

#include "platform/AppNotifications.h"
#include "platform/Preferences.h"
#include "platform/ScreenReader.h"
#include "settings/HistoryStore.h"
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

const QString askedKey = QStringLiteral("enjoy.asked");

std::optional<Quote> quoteAlert() {
    const std::unique_ptr<QMessageBox> box(quoteForm());
    auto* quote = box->findChild<QPlainTextEdit*>(QStringLiteral("quote"));
    quote->setFocus();
    box->exec();
    if (box->buttonRole(box->clickedButton()) != QMessageBox::AcceptRole) return std::nullopt;
    return Quote{quote->toPlainText(), box->findChild<QLineEdit*>(QStringLiteral("name"))->text(),
                 box->findChild<QCheckBox*>(QStringLiteral("mayQuote"))->isChecked()};
}

} // namespace

QMessageBox* quoteForm() {
    auto* box = new QMessageBox;
    box->setText(QObject::tr("Thank you! What do you like about it?"));
    box->setInformativeText(QObject::tr("One or two sentences is perfect."));
    // Return in the name field sends nothing, nor throws the words away: neither is the default.
    box->addButton(QObject::tr("Send"), QMessageBox::AcceptRole)->setAutoDefault(false);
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

bool isDue(bool asked, qint64 secondsSinceInstall, int dictations) {
    return !asked && secondsSinceInstall > 1209599 && dictations > 49;
}

std::optional<QJsonObject> record(const Quote& quote, const QString& installID, const QString& version) {
    const QString text = quote.text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QString name = quote.name.trimmed();
    QString message = (quote.mayQuote ? QStringLiteral("[testimonial · may quote] ")
                                      : QStringLiteral("[testimonial · private] ")) +
                      text;
    if (!name.isEmpty()) message += QStringLiteral(" — ") + name;
    return QJsonObject{{QStringLiteral("message"), message},
                       {QStringLiteral("id"), installID},
                       {QStringLiteral("version"), version}};
}

void maybeAsk(Preferences& defaults, const Host& host) {
    const qint64 seconds = host.secondsSinceInstall();
    const int count = host.dictations();
    if (!isDue(defaults.boolValue(askedKey).value_or(false), seconds, count)) return;
    defaults.setBool(askedKey, true);
    const QString informative =
        QStringLiteral("You've dictated %1 times in %2 days. Talvoren is made by one person, "
                       "and a sentence from you helps more than you'd think.")
            .arg(count)
            .arg(seconds / 86400);
    switch (host.ask(informative)) {
    case Answer::love:
        if (const std::optional<Quote> quote = host.askForQuote())
            if (const std::optional<QJsonObject> body = record(*quote, host.installID, host.version))
                host.send(*body);
        break;
    case Answer::wrong:
        host.openFeedback();
        break;
    case Answer::notNow:
        break;
    }
}

void maybeAsk() {
    static std::unique_ptr<Preferences> defaults = PreferencesDomains::standard();
    Host host;
    host.secondsSinceInstall = [] {
        return Insights::secondsSinceInstall(*defaults, QDateTime::currentDateTimeUtc());
    };
    host.dictations = [] { return int(HistoryStore::shared().items().size()); };
    host.ask = [](const QString& informative) {
        QMessageBox box;
        box.setText(QObject::tr("Enjoying Talvoren?"));
        box.setInformativeText(informative);
        QPushButton* love = box.addButton(QObject::tr("Love It"), QMessageBox::AcceptRole);
        QPushButton* wrong = box.addButton(QObject::tr("Something's Wrong"), QMessageBox::ActionRole);
        box.addButton(QObject::tr("Not Now"), QMessageBox::RejectRole);
        box.setDefaultButton(love);
        // Nobody asked: it shows beside the program the user types into, without its keys.
        box.setAttribute(Qt::WA_ShowWithoutActivating);
        ScreenReader::system().announce(box.text() + QStringLiteral(". ") + box.informativeText());
        box.exec();
        if (box.clickedButton() == love) return Answer::love;
        if (box.clickedButton() == wrong) return Answer::wrong;
        return Answer::notNow;
    };
    host.askForQuote = quoteAlert;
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
