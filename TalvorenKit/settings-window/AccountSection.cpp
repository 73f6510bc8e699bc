/*
 * Builds the signed-in rows and the sign-in offer once, then only switches which of them is
 * visible. The buttons call the account and change nothing here themselves; when the account emits
 * changed, refresh() reads its email, message and session state afresh and sets the rows from
 * them. The section keeps no copy of that state, only a reference, so the account has to outlive
 * it.
 */
#include "settings-window/AccountSection.h"

#include "ui/SettingsKit.h"
#include "ui/ViewStyle.h"
#include "web/Account.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvoren {

AccountSection::AccountSection(Account& account, QWidget* parent) : QWidget(parent), m_account(account) {
    setObjectName(QStringLiteral("AccountSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_email = new QLabel;
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_email->setObjectName(QStringLiteral("accountEmail"));
    auto* signOut = new QPushButton(QStringLiteral("Sign Out"));
    signOut->setProperty("destructive", true);
    connect(signOut, &QPushButton::clicked, this, [this] { m_account.signOut(); });
    m_signedIn = new QWidget(this);
    auto* inLayout = new QVBoxLayout(m_signedIn);
    inLayout->setContentsMargins(0, 0, 0, 0);
    inLayout->addWidget(SettingsKit::labeledRow(QStringLiteral("Signed in as"), m_email));
    inLayout->addWidget(SettingsKit::hRow({signOut, nullptr}));
    m_notKept = SettingsKit::note(
        QStringLiteral("No keyring on this computer, so you stay signed in only until Talvoren quits."));
    m_notKept->setObjectName(QStringLiteral("sessionNotKept"));
    inLayout->addWidget(m_notKept);
    layout->addWidget(m_signedIn);

    auto* texts = new QWidget;
    auto* textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(3);
    auto* title = new QLabel(QStringLiteral("Join Talvoren with your email"));
    title->setFont(ViewStyle::body());
    textLayout->addWidget(title);
    textLayout->addWidget(SettingsKit::note(QStringLiteral(
        "Optional. One code, no password. Helps us count real users; nothing you dictate is sent.")));
    auto* signIn = new QPushButton(QStringLiteral("Sign In…"));
    signIn->setDefault(true);
    connect(signIn, &QPushButton::clicked, this, [this] { m_account.signIn(); });
    m_signedOut = SettingsKit::hRow({texts, signIn}, 12);
    // The texts take all the spare width and the button keeps its own. The cast is unchecked: it
    // relies on hRow laying its row out with a QHBoxLayout.
    static_cast<QHBoxLayout*>(m_signedOut->layout())->setStretchFactor(texts, 1);
    m_signedOut->setParent(this);
    layout->addWidget(m_signedOut);

    m_message = SettingsKit::note({});
    m_message->setObjectName(QStringLiteral("accountMessage"));
    layout->addWidget(m_message);

    // The signal reports later changes only, so the first state needs a direct call. It comes last
    // because refresh() uses every label and row made above.
    connect(&m_account, &Account::changed, this, &AccountSection::refresh);
    refresh();
}

void AccountSection::refresh() {
    const auto email = m_account.email();
    // Having an email is the one test for being signed in, so exactly one of the two rows is
    // switched on.
    m_signedIn->setVisible(email.has_value());
    m_signedOut->setVisible(!email.has_value());
    m_email->setText(email.value_or(QString()));
    m_notKept->setVisible(email.has_value() && !m_account.sessionKeptSecurely());
    const auto message = m_account.message();
    // The message does not depend on being signed in; without one the label is hidden and takes up
    // no space.
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));
}

} // namespace talvoren
