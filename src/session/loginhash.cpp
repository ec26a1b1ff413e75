#include "session/loginhash.h"

#include <QFile>
#include <QString>

// The resources sit in a static library: without this reference the linker may drop them.
static int initSessionResources()
{
    Q_INIT_RESOURCE(session);
    return 0;
}

namespace Session {

std::string login_hash_script()
{
    [[maybe_unused]] static const int once = initSessionResources();
    QFile file(QString::fromUtf8(kLoginHashScriptPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

} // namespace Session
