/*
 * Installs Qt's Chinese translation once: the static flag turns later calls into an immediate
 * true, while a failed load deletes the translator and lets the next call retry.
 */
#include "common/ui/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Common {

bool use_program_language()
{
    static bool loaded = false;
    if (loaded)
        return true;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    loaded = QCoreApplication::installTranslator(translator);
    return loaded;
}

} // namespace Common
