#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char* argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);

    if (args.contains(QStringLiteral("--version"))) {
        std::printf("Talvoren %s\n", TALVOREN_VERSION);
        return 0;
    }

    std::fprintf(stderr, "usage: talvoren --version\n");
    return 2;
}
