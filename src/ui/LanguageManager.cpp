#include "LanguageManager.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

namespace {
LanguageManager* g_instance = nullptr;
}

LanguageManager::LanguageManager(const QString& languageDir, QObject* parent) : QObject(parent), m_dir(languageDir)
{
    g_instance = this;
    m_menu = new QMenu();
    m_menu->addMenu(QStringLiteral("Main"));
    m_menu->addMenu(QStringLiteral("Statistic"));
    m_menu->addMenu(QStringLiteral("Task"));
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

bool LanguageManager::SelectLanguage(int)
{
    return false;
}

bool LanguageManager::SelectLanguageByName(const QString&)
{
    return false;
}

QMenu* LanguageManager::popup(int index) const
{
    const auto actions = m_menu->actions();
    return index >= 0 && index < actions.size() ? actions.at(index)->menu() : nullptr;
}

QAction* LanguageManager::action(int command) const
{
    for (QAction* a : m_menu->findChildren<QAction*>()) {
        if (a->data().toInt() == command)
            return a;
    }
    return nullptr;
}

QStringList LanguageManager::splitList(const QString& text)
{
    return text.split(QLatin1Char('\n'));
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
