#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace talvoren {

class Clipboard;
class ShareSync;
class WrappingLabel;

// The code-sync block: turn sync on with a new code or another device's, see and copy the code,
// see how the last sync went, sync by hand, and turn off with or without deleting the synced copy.
class ShareSyncRow : public QWidget {
public:
    enum class Layout { off, entering, on };

    ShareSyncRow(ShareSync& sync, Clipboard& clipboard, QWidget* parent = nullptr);

    // "••••-••••-••••-" and the last four characters.
    static QString masked(const QString& code);
    // The status line and whether it is an error.
    static std::pair<QString, bool> status(const std::optional<QString>& lastError, bool busy, bool erasing,
                                           const std::optional<QDateTime>& lastSynced, const QDateTime& now);

    Layout layout() const;
    QString shownCode() const;
    QString statusText() const;
    // What the off page says about a synced copy still to be deleted; empty when none is.
    QString eraseText() const;
    QString error() const;
    // What the off page says of a stored code not yet read; empty when there is none.
    QString readText() const;
    QLineEdit* codeField() const { return m_field; }
    bool canSyncNow() const;

    void turnOn();
    void enterCode();
    void connectCode();
    void cancel();
    void toggleReveal();
    void copy();
    void turnOff(bool erase);

private:
    void refresh();

    ShareSync& m_sync;
    Clipboard& m_clipboard;
    bool m_entering = false;
    bool m_revealed = false;
    std::optional<QString> m_error;
    QStackedWidget* m_pages;
    QLabel* m_code;
    QPushButton* m_reveal;
    WrappingLabel* m_status;
    QLabel* m_notKept;
    QLabel* m_eraseNote;
    QPushButton* m_turnOnButton;
    QPushButton* m_haveCode;
    QLabel* m_readNote;
    QPushButton* m_readAgain;
    QPushButton* m_turnOff;
    QPushButton* m_syncNow;
    QLineEdit* m_field;
    QPushButton* m_connect;
    QLabel* m_fieldError;
};

} // namespace talvoren
