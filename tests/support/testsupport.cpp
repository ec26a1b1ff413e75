#include "support/testsupport.h"

#include <fstream>
#include <sstream>

#include "common/servers.h"

namespace Testing {

TempHome::TempHome()
    : m_oldHome(qgetenv("KOVREL_HOME"))
    , m_oldServers(qgetenv("KOVREL_SERVERS"))
{
    qputenv("KOVREL_HOME", m_dir.path().toUtf8());
    qputenv("KOVREL_SERVERS", QByteArray::fromStdString(serversPath()));
    Common::reload_server_settings();
}

TempHome::~TempHome()
{
    if (m_oldHome.isNull())
        qunsetenv("KOVREL_HOME");
    else
        qputenv("KOVREL_HOME", m_oldHome);
    if (m_oldServers.isNull())
        qunsetenv("KOVREL_SERVERS");
    else
        qputenv("KOVREL_SERVERS", m_oldServers);
    Common::reload_server_settings();
}

std::string TempHome::path() const
{
    return m_dir.path().toStdString();
}

std::string TempHome::file(const std::string &name) const
{
    return path() + "/" + name;
}

void TempHome::writeFile(const std::string &name, const std::string &bytes) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string TempHome::readFile(const std::string &name) const
{
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string dataFile(const std::string &name)
{
    const QByteArray root = qgetenv("KOVREL_TEST_DATA");
    return (root.isEmpty() ? std::string(KOVREL_TEST_DATA_DIR) : root.toStdString()) + "/" + name;
}

} // namespace Testing
