#include "LanguageManager.h"

#include "DebugOutput.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>

#include <algorithm>

namespace {

LanguageManager* g_instance = nullptr;

constexpr int LanguageTitleId = 211;
constexpr int FontFaceId = 120;
constexpr int BoldFontPixels = 18;
constexpr qsizetype MaxListItem = 255;

constexpr int ColourNamesId = 590;
constexpr int AccessTypeNamesId = 568;
constexpr int GenderNamesId = 569;
constexpr int DisplayModeNamesId = 589;
constexpr int DisplayTypeNamesId = 588;

// Menu texts are shown with "&" as the mnemonic mark; a language's own name
// is shown as it is.
QString literalMenuText(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

LanguageManager::LanguageManager(const QString& languageDir, QObject* parent)
    : QObject(parent), m_dir(languageDir)
{
    g_instance = this;
    enumeratePacks();
    buildMenu();
    fillLists();
}

LanguageManager::~LanguageManager()
{
    delete m_menu;
    if (g_instance == this)
        g_instance = nullptr;
}

LanguageManager* LanguageManager::instance()
{
    return g_instance;
}

QString LanguageManager::string(int id) const
{
    return m_pack.contains(id) ? m_pack.text(id) : StringTable::builtIn().text(id);
}

QString LanguageManager::menuText(const QString& key) const
{
    return m_pack.containsMenu(key) ? m_pack.menuText(key) : StringTable::builtIn().menuText(key);
}

void LanguageManager::enumeratePacks()
{
    if (m_dir.isEmpty())
        return;
    const QDir dir(m_dir);
    // The pattern matches regardless of letter case; the order is that of the
    // file names, so the numbers of the packs stay put from run to run.
    QStringList names = dir.entryList({QStringLiteral("Lang*.dll")}, QDir::Files, QDir::NoSort);
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        StringTable pack;
        QString error;
        if (readPack(name, &pack, &error)) {
            m_libraries.append(name);
            m_languageNames.append(pack.text(StringTable::LanguageNameId));
        } else {
            debugLine(QStringLiteral("Language pack %1 skipped: %2").arg(name, error));
        }
    }
}

bool LanguageManager::readPack(const QString& fileName, StringTable* out, QString* error) const
{
    QFile file(QDir(m_dir).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // One byte more than a pack may hold, so that a larger file is refused.
    return StringTable::parsePack(file.read(StringTable::MaxPackSize + 1), out, error);
}

QMenu* LanguageManager::addPopup(QMenu* parent, const QString& key)
{
    QMenu* popup = parent->addMenu(QString());
    m_menuEntries.append({popup, nullptr, key});
    return popup;
}

void LanguageManager::addCommand(QMenu* popup, int command)
{
    QAction* action = popup->addAction(QString());
    action->setData(command);
    m_menuEntries.append({nullptr, action, QString::number(command)});
    // "Exit" is in two popups; action() answers with the first.
    if (!m_actions.contains(command))
        m_actions.insert(command, action);
}

void LanguageManager::buildMenu()
{
    m_menu = new QMenu();

    QMenu* main = addPopup(m_menu, QStringLiteral("Main"));
    for (int command = 32771; command <= 32777; ++command)
        addCommand(main, command);
    if (!m_libraries.isEmpty()) {
        m_languageMenu = main->addMenu(QString());
        m_languageGroup = new QActionGroup(m_languageMenu);
        m_languageGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        QStringList names{QStringLiteral("English")};
        names += m_languageNames;
        for (int n = 0; n < names.size(); ++n) {
            QAction* item = m_languageMenu->addAction(literalMenuText(names.at(n)));
            item->setCheckable(true);
            item->setData(LanguageCommandBase + n);
            m_languageGroup->addAction(item);
            m_actions.insert(LanguageCommandBase + n, item);
        }
    }
    addCommand(main, 32779);

    QMenu* statistic = addPopup(m_menu, QStringLiteral("Statistic"));
    QMenu* staff = addPopup(statistic, QStringLiteral("StaffStatistic"));
    for (int command : {32787, 32788, 32789, 32796})
        addCommand(staff, command);
    QMenu* position = addPopup(statistic, QStringLiteral("PositionStatistic"));
    for (int command : {32795, 32791, 32792, 32797})
        addCommand(position, command);
    QMenu* comprehensive = addPopup(statistic, QStringLiteral("Comprehensive"));
    for (int command : {32793, 32794})
        addCommand(comprehensive, command);
    addCommand(statistic, 32786);

    QMenu* task = addPopup(m_menu, QStringLiteral("Task"));
    addCommand(task, 32778);
    addCommand(task, 32779);

    retranslateMenu();
}

void LanguageManager::retranslateMenu()
{
    for (const MenuEntry& entry : std::as_const(m_menuEntries)) {
        if (entry.popup)
            entry.popup->setTitle(menuText(entry.key));
        else
            entry.action->setText(menuText(entry.key));
    }
    if (m_languageMenu)
        m_languageMenu->setTitle(string(LanguageTitleId));
    checkCurrentLanguage();
}

void LanguageManager::checkCurrentLanguage()
{
    if (QAction* item = m_actions.value(LanguageCommandBase + m_current); item && m_languageGroup)
        item->setChecked(true);
}

void LanguageManager::fillLists()
{
    m_colourNames = splitList(string(ColourNamesId));
    m_accessTypeNames = splitList(string(AccessTypeNamesId));
    m_genderNames = splitList(string(GenderNamesId));
    m_displayModeNames = splitList(string(DisplayModeNamesId));
    m_displayTypeNames = splitList(string(DisplayTypeNamesId));

    m_boldFont = QFont(string(FontFaceId));
    m_boldFont.setPixelSize(BoldFontPixels);
    m_boldFont.setBold(true);
}

bool LanguageManager::SelectLanguage(int n)
{
    StringTable pack;
    bool changed = n != m_current && n >= 0 && n <= m_libraries.size();
    if (changed && n > 0) {
        QString error;
        changed = readPack(m_libraries.at(n - 1), &pack, &error);
        if (!changed)
            debugLine(QStringLiteral("Language pack %1 not loaded: %2").arg(m_libraries.at(n - 1), error));
    }
    if (!changed) {
        // A click on a "Language" item has already moved the check mark.
        checkCurrentLanguage();
        return false;
    }

    m_pack = std::move(pack);
    m_current = n;
    if (m_saveHook)
        m_saveHook(n > 0 ? m_libraries.at(n - 1) : QString());
    fillLists();
    retranslateMenu();
    emit menuRebuilt();
    return true;
}

bool LanguageManager::SelectLanguageByName(const QString& fileName)
{
    // The stored name is kept in lower case.
    const auto found = std::find_if(m_libraries.cbegin(), m_libraries.cend(), [&](const QString& name) {
        return name.compare(fileName, Qt::CaseInsensitive) == 0;
    });
    const int n = found == m_libraries.cend() ? 0 : static_cast<int>(found - m_libraries.cbegin()) + 1;
    return SelectLanguage(n);
}

QMenu* LanguageManager::popup(int index) const
{
    const auto actions = m_menu->actions();
    return index >= 0 && index < actions.size() ? actions.at(index)->menu() : nullptr;
}

QAction* LanguageManager::action(int command) const
{
    return m_actions.value(command);
}

QStringList LanguageManager::splitList(const QString& text)
{
    QStringList items;
    const auto add = [&items](QStringView piece) {
        qsizetype length = std::min(piece.size(), MaxListItem);
        // Never keep half of a character outside the basic plane.
        if (length < piece.size() && length > 0 && piece.at(length - 1).isHighSurrogate())
            --length;
        items.append(piece.left(length).toString());
    };
    const QList<QStringView> pieces = QStringView(text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        add(pieces.at(i));
    if (!pieces.constLast().isEmpty())
        add(pieces.constLast());
    return items;
}

void LanguageManager::fillCombo(QComboBox* combo, const QStringList& items)
{
    combo->clear();
    combo->addItems(items);
}

void LanguageManager::fillComboFromString(QComboBox* combo, int id) const
{
    fillCombo(combo, splitList(string(id)));
}

QString uiString(int id)
{
    return g_instance ? g_instance->string(id) : StringTable::builtIn().text(id);
}
