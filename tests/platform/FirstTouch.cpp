// A fresh process whose threads first use the desktop's GLib libraries at the same instant, as
// the app's launch does: the keyring (a read, on one thread), the calendar service (whether it
// grants access, on another) and the settings database (the motion setting, read on its own
// thread). It exits 0 once the keyring's and the calendar's answers are back; a process whose
// threads deadlock never exits.
#include "platform/CalendarStore.h"
#include "platform/ScreenReader.h"
#include "platform/linux/LibsecretStore.h"

#include <QCoreApplication>

#include <latch>
#include <thread>

using namespace talvoren;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::latch start(3);
    std::thread keyring([&start] {
        start.arrive_and_wait();
        (void)LibsecretStore().lookUp(QStringLiteral("com.talvoren.first-touch"), QStringLiteral("probe"));
    });
    std::thread calendar([&start] {
        start.arrive_and_wait();
        (void)CalendarStores::system().authorization();
    });
    start.arrive_and_wait();
    (void)MotionSettings::system().reduceMotion();
    keyring.join();
    calendar.join();
    // The motion reader's thread is one of those that deadlock, with one of the two above.
    std::fflush(stdout);
    std::_Exit(0);
}
