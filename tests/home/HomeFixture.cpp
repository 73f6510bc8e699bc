/*
 * Draws one view in both appearances and hands back the images, light first and dark second,
 * leaving a PNG of each in a folder.
 */
#include "HomeFixture.h"

#include "home/AppAppearance.h"

#include <QApplication>

namespace talvoren::testing {

std::pair<QImage, QImage>
HomeFixture::render(const QString& name, const std::function<std::unique_ptr<QWidget>()>& make, QSize size) {
    // Static, so the folder and its images last until the process ends, not just for one call.
    static QTemporaryDir fallback;
    const QString folder = qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR")
                               ? qEnvironmentVariable("TALVOREN_VIEW_DIR")
                               : fallback.path();
    QDir().mkpath(folder);
    QImage images[2];
    const bool darks[2] = {false, true};
    for (int i = 0; i < 2; ++i) {
        // The palette is set before make() runs, so a widget that reads colours while it is built
        // gets the right ones.
        QApplication::setPalette(darks[i] ? darkPalette() : lightPalette());
        std::unique_ptr<QWidget> view = make();
        view->setAttribute(Qt::WA_DontShowOnScreen);
        if (size.isValid()) view->resize(size);
        view->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        images[i] = view->grab().toImage();
        images[i].save(QStringLiteral("%1/%2-%3.png").arg(folder, name, darks[i] ? "dark" : "light"));
    }
    // Later tests share the application's palette, so it goes back to light.
    QApplication::setPalette(lightPalette());
    return {images[0], images[1]};
}

} // namespace talvoren::testing
