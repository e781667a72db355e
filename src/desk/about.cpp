/*
 * Supplies the About box's texts and opens the user guide in the desktop's browser. guide() looks
 * on disk anew at each call, and openGuide() builds on it, turning a missing page or a failed
 * launch into a sentence to show.
 */
#include "desk/about.h"

#include "base/settingsfile.h"
#include "listening/hub/cache.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#ifndef MURMURLINE_VERSION
#define MURMURLINE_VERSION ""
#endif
#ifndef MURMURLINE_GUIDE_INSTALLED
#define MURMURLINE_GUIDE_INSTALLED ""
#endif
#ifndef MURMURLINE_GUIDE_BUILT
#define MURMURLINE_GUIDE_BUILT ""
#endif

namespace {
const QString firstPage = QStringLiteral("/guide.html");
} // namespace

QString About::version()
{
    return QStringLiteral(MURMURLINE_VERSION);
}

QString About::settings()
{
    return SettingsFile::standard();
}

QString About::speechModels()
{
    return hub::cacheRoot(QProcessEnvironment::systemEnvironment());
}

QString About::guide()
{
    // An installed program reads its own copy, wherever it was installed to.
    const QString beside =
        QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath() + QStringLiteral("/../share/murmurline/guide")
            : QString();
    // The order is the preference: the first folder that holds the page wins.
    for (const QString& folder : {beside, QStringLiteral(MURMURLINE_GUIDE_INSTALLED),
                                  QStringLiteral(MURMURLINE_GUIDE_BUILT)}) {
        const QFileInfo page(folder + firstPage);
        // An empty folder must be skipped, or the path tested would be "/guide.html" at the root
        // of the file system. The canonical path also resolves the "..", so "/usr/bin/../share"
        // reads "/usr/share".
        if (!folder.isEmpty() && page.isFile())
            return page.canonicalFilePath();
    }
    return {};
}

QString About::openGuide()
{
    const QString page = guide();
    if (page.isEmpty())
        return QStringLiteral("The user guide is not installed. Reinstall Murmurline to get it "
                              "back.");
    // fromLocalFile() keeps a "#" in a folder's name as part of the path instead of starting a
    // fragment there.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        return QStringLiteral("No browser could open the user guide. It is at %1").arg(page);
    return {};
}
