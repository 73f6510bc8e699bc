#pragma once

#include <QWidget>

class QLabel;

namespace talvoren {

class Account;

// The General tab's "Account" rows: the sign-in offer, or who is signed in and a way out; the
// account's last message under either. Shows the account's state and calls its two operations.
//
// Main thread. Borrows the account.
class AccountSection final : public QWidget {
    Q_OBJECT
public:
    explicit AccountSection(Account& account, QWidget* parent = nullptr);

private:
    void refresh();

    Account& m_account;
    QWidget* m_signedIn;
    QWidget* m_signedOut;
    QLabel* m_email;
    QLabel* m_message;
    QLabel* m_notKept;
};

} // namespace talvoren
