#include "support/automation.h"

#include <QListWidget>

#include "automation/collections.h"
#include "automation/houses.h"
#include "automation/install.h"
#include "session/mainwindow.h"

namespace Testing {

void install_automation()
{
    // The window keeps its installers for good: a second call would bind every control twice.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    Session::add_main_window_installer(Automation::install_collection_handlers);
    Session::add_main_window_installer(Automation::install_house_handlers);
    Automation::install();
}

std::vector<std::string> log_messages(const QListWidget &list)
{
    // A line is "MM-DD hh:mm:ss " followed by the message.
    constexpr std::size_t kStampLength = 15;
    std::vector<std::string> messages;
    for (int i = list.count() - 1; i >= 0; --i) {
        const std::string line = list.item(i)->text().toStdString();
        messages.push_back(line.size() > kStampLength ? line.substr(kStampLength) : line);
    }
    return messages;
}

} // namespace Testing
