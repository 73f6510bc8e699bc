#pragma once

#include <QProcess>
#include <QString>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <vector>

namespace talvoren::testing {

// One busy process per core at the users' own priority, for as long as it lives: the machine as
// loaded as CI's may be, whatever else runs.
class BusyCores {
public:
    BusyCores() {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto& spinner = m_spinners.emplace_back(std::make_unique<QProcess>());
            // Ended with this process even when it is killed mid-test, which never runs the
            // destructor: a spinner left behind loads every run after it.
            spinner->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            spinner->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        }
    }
    ~BusyCores() {
        for (auto& spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished(5000);
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

} // namespace talvoren::testing
