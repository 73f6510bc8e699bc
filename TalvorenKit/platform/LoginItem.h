#pragma once

#include <QString>

namespace talvoren {

// Whether the program starts when the user logs in.
//
// Contract: main thread; reads never fail (an unreadable state reads as off); a change that
// cannot be made returns false and leaves the state as it was.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    virtual bool setEnabled(bool on) = 0;

    // The desktop's: an XDG autostart entry "talvoren.desktop" in the user's config folder.
    static LoginItem& system();
};

// The autostart entry in `folder` that starts `executable`, for the desktop implementation and
// its tests.
class AutostartEntry final : public LoginItem {
public:
    AutostartEntry(QString folder, QString executable);

    QString path() const;
    bool isEnabled() const override;
    bool setEnabled(bool on) override;

private:
    QString m_folder;
    QString m_executable;
};

} // namespace talvoren
