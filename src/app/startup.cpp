#include "app/startup.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include "common/servers.h"
#include "common/ui/rendering.h"
#include "session/version.h"

namespace App {

namespace {

// Qt falls back to <temp>/runtime-<user> when XDG_RUNTIME_DIR is not set, and says so on every start.
// The same folder, made and checked the same way, is given to it here instead; a folder that fails
// the checks is left to Qt, whose warning then names a real problem.
void SetRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const passwd *user = ::getpwuid(::geteuid());
    if (!user || !user->pw_name)
        return;
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/runtime-" + user->pw_name;
    ::mkdir(folder.constData(), 0700);
    struct stat info = {};
    if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 0777) != 0700)
        return;
    qputenv("XDG_RUNTIME_DIR", folder);
}

} // namespace

void PrepareProcess()
{
    // Later rules win, and QT_LOGGING_RULES comes after these.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.*.info=false"));
    SetRuntimeFolder();
}

void ChooseRenderingAndAnnounce()
{
    const Common::RenderingChoice rendering = Common::apply_rendering();
    const std::string servers = Common::servers_file();
    std::error_code error;
    const std::string serversText
        = std::filesystem::is_regular_file(servers, error) ? servers : "built-in hosts (no " + servers + ")";
    qInfo().noquote() << QString::fromStdString("Kovrel " + std::string(Session::kProgramVersionText) + " - settings: "
        + Common::program_folder() + "; servers: " + serversText + "; web views: " + Common::rendering_text(rendering));
}

} // namespace App
