// Qt's own texts in Chinese.
#include "platformtexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

QString PlatformTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool LoadPlatformTranslations()
{
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    // The program speaks Chinese whatever the session's locale, so the
    // platform's texts around it do too.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          PlatformTranslationsFolder())) {
        QTextStream(stderr)
            << "kuanbao: Qt's Chinese translations (qtbase_zh_CN.qm) are missing in "
            << PlatformTranslationsFolder() << "; the platform's own texts stay English"
            << Qt::endl;
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}
