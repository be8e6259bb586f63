// The catalogue's reading of a script's file name: the kind is "Other" or
// the text between "data_" (in any letter case) and the next "_", holding
// no "_"; the kind catalogued is "other", "Other" or a word of the kind list
// in some letter case, so it always fits its column of 10 characters, and
// whenever it is not "other" it is the kind read from the name.
#include "fuzztarget.h"
#include "upgrade/scriptcatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const UpgradeSettings settings;
    static const QStringList known = settings.KindList.split(u',');
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString kind = ScriptKind(name);
    if (kind != u"Other") {
        if (!name.startsWith(QLatin1String("data_"), Qt::CaseInsensitive))
            fuzz::fail("a kind for a name without the data_ prefix", name);
        if (kind.contains(u'_') || !name.mid(5).startsWith(kind) ||
            name.mid(5 + kind.size(), 1) != u"_")
            fuzz::fail("the kind is not the text between data_ and the next _", name);
    } else if (name.startsWith(QLatin1String("data_"), Qt::CaseInsensitive) &&
               name.indexOf(u'_', 5) >= 0 && name.mid(5).section(u'_', 0, 0) != u"Other") {
        fuzz::fail("no kind read from a data_<kind>_ name", name);
    }

    const QString catalogued = CatalogueKind(settings, name);
    if (catalogued == u"other")
        return 0;
    if (catalogued != kind)
        fuzz::fail("the kind catalogued is neither other nor the kind read", name);
    if (!known.contains(catalogued, Qt::CaseInsensitive) && catalogued != u"Other")
        fuzz::fail("a kind outside the list was catalogued as it is", name);
    if (catalogued.size() > 10)
        fuzz::fail("the kind catalogued does not fit its column", name);
    return 0;
}
