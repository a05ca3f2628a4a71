/*
 * Holds the current pack behind a mutex and looks each text up there first, falling back to the
 * built-in English table for each string, menu key or dialog text on its own. currentPack() copies
 * the shared pointer under the lock, so a lookup keeps using one table even if setPack() replaces
 * it during the call.
 */
#include "Texts.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

std::mutex g_packMutex;
// Replaced whole, never changed in place: a reader keeps the table it took
// while the language changes under it.
std::shared_ptr<const StringTable> g_pack;

std::shared_ptr<const StringTable> currentPack()
{
    std::lock_guard lock(g_packMutex);
    return g_pack;
}

} // namespace

void Texts::setPack(const StringTable& pack)
{
    // An empty pack is stored as null, so lookups go straight to the built-in table. The copy is
    // made before the lock is taken.
    auto table = pack.isEmpty() ? nullptr : std::make_shared<const StringTable>(pack);
    std::lock_guard lock(g_packMutex);
    g_pack = std::move(table);
}

QString Texts::string(int id)
{
    const auto pack = currentPack();
    // Checking contains() rather than for an empty text means a pack that defines a string as
    // empty shows it empty, not in English.
    return pack && pack->contains(id) ? pack->text(id) : StringTable::builtIn().text(id);
}

QString Texts::menuText(const QString& key)
{
    const auto pack = currentPack();
    return pack && pack->containsMenu(key) ? pack->menuText(key) : StringTable::builtIn().menuText(key);
}

QString Texts::dialogText(int dialog, int control)
{
    const auto pack = currentPack();
    return pack && pack->containsDialog(dialog, control) ? pack->dialogText(dialog, control)
                                                         : StringTable::builtIn().dialogText(dialog, control);
}

QCollator Texts::nameCollator()
{
    const QString name = string(LocaleId).trimmed();
    QCollator collator(name.isEmpty() ? QLocale(QLocale::English) : QLocale(name));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void Texts::sortNames(QStringList* names)
{
    const QCollator collator = nameCollator();
    // stable_sort keeps names that compare equal, such as ones differing only in case, in the
    // order they were given.
    std::stable_sort(names->begin(), names->end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

QString uiString(int id)
{
    return Texts::string(id);
}

QString dialogString(int dialog, int control)
{
    return Texts::dialogText(dialog, control);
}

QString withDetail(const QString& headline, const QString& detail)
{
    return detail.isEmpty() ? headline : headline + QLatin1Char('\n') + detail;
}

QString operatorError(int id, const QString& detail)
{
    return withDetail(uiString(id), detail);
}
