#include "common/ui/openurl.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace Common {

int OpenUrl(std::string_view target)
{
    const QString text = QString::fromUtf8(target.data(), qsizetype(target.size())).trimmed();
    if (text.isEmpty())
        return 0;
    // An existing file is opened as a file even when its name could pass for a host name.
    const QFileInfo file(text);
    const QUrl url = file.exists() ? QUrl::fromLocalFile(file.absoluteFilePath()) : QUrl::fromUserInput(text);
    if (!url.isValid())
        return 0;
    return QDesktopServices::openUrl(url) ? 42 : 0;
}

} // namespace Common
