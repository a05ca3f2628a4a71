#include "LanguageManager.h"

#include "DebugOutput.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <algorithm>

namespace {

LanguageManager* g_instance = nullptr;

constexpr int FontFaceId = 120;
constexpr int BoldFontPixels = 18;
constexpr qsizetype MaxListItem = 255;

constexpr int ColourNamesId = 590;
constexpr int AccessTypeNamesId = 568;
constexpr int GenderNamesId = 569;
constexpr int DisplayModeNamesId = 589;
constexpr int DisplayTypeNamesId = 588;

} // namespace

LanguageManager::LanguageManager(const QString& languageDir, const QString& sharedDir, QObject* parent)
    : QObject(parent), m_dir(languageDir), m_sharedDir(sharedDir)
{
    g_instance = this;
    Texts::setPack({});
    enumeratePacks();
    fillLists();
    applyQtLanguage();
}

LanguageManager::~LanguageManager()
{
    if (g_instance == this) {
        g_instance = nullptr;
        Texts::setPack({});
    }
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

LanguageManager* LanguageManager::instance()
{
    return g_instance;
}

QString LanguageManager::string(int id) const
{
    return Texts::string(id);
}

QString LanguageManager::menuText(const QString& key) const
{
    return Texts::menuText(key);
}

QString LanguageManager::dialogText(int dialog, int control) const
{
    return Texts::dialogText(dialog, control);
}

void LanguageManager::enumeratePacks()
{
    // The pattern matches regardless of letter case; the order is that of the
    // file names, so the numbers of the packs stay put from run to run.
    QStringList names;
    for (const QString& folder : {m_dir, m_sharedDir}) {
        if (folder.isEmpty())
            continue;
        for (const QString& name :
             QDir(folder).entryList({QStringLiteral("Lang*.dll")}, QDir::Files, QDir::NoSort)) {
            if (!names.contains(name))
                names.append(name);
        }
    }
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        StringTable pack;
        QString error;
        QStringList refused;
        if (readPack(name, &pack, &error, &refused)) {
            m_libraries.append(name);
            m_languageNames.append(pack.text(StringTable::LanguageNameId));
            for (const QString& entry : std::as_const(refused))
                debugLine(QStringLiteral("Language pack %1: %2; the English text is shown").arg(name, entry));
        } else {
            debugLine(QStringLiteral("Language pack %1 skipped: %2").arg(name, error));
        }
    }
}

bool LanguageManager::readPack(const QString& fileName, StringTable* out, QString* error,
                               QStringList* refused) const
{
    QString path = m_dir.isEmpty() ? QString() : QDir(m_dir).filePath(fileName);
    if ((path.isEmpty() || !QFile::exists(path)) && !m_sharedDir.isEmpty())
        path = QDir(m_sharedDir).filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // One byte more than a pack may hold, so that a larger file is refused.
    // A pack's placeholders are those of the English texts: a width or a
    // conversion of its own could make one text take gigabytes or read the
    // wrong value, so such a text is refused and the English one shows.
    return StringTable::parsePack(file.read(StringTable::MaxPackSize + 1), out, error,
                                  &StringTable::builtIn(), refused);
}

void LanguageManager::fillLists()
{
    m_colourNames = splitList(string(ColourNamesId));
    m_accessTypeNames = splitList(string(AccessTypeNamesId));
    m_genderNames = splitList(string(GenderNamesId));
    m_displayModeNames = splitList(string(DisplayModeNamesId));
    m_displayTypeNames = splitList(string(DisplayTypeNamesId));

    m_boldFont = packFont(BoldFontPixels);
    m_boldFont.setBold(true);
}

QFont LanguageManager::packFont(int pixelSize)
{
    QFont font(uiString(FontFaceId));
    font.setPixelSize(pixelSize);
    return font;
}

void LanguageManager::applyQtLanguage()
{
    const QString wanted = string(Texts::LocaleId).trimmed();
    if (wanted == m_qtLanguage)
        return;
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    m_qtLanguage.clear();
    if (wanted.isEmpty())
        return;
    // Qt's own translations (Debian qt6-translations-l10n); without them Qt's
    // dialogs stay in English and the pack's own texts are still used.
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_") + wanted, folder)) {
        debugLine(QStringLiteral("Qt's texts for %1 are not in %2: Qt's dialogs stay in English")
                      .arg(wanted, folder));
        return;
    }
    // Installing it sends every widget a LanguageChange: open Qt dialogs
    // change their texts at once.
    QCoreApplication::installTranslator(translator.get());
    m_qtTranslator = std::move(translator);
    m_qtLanguage = wanted;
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
    if (!changed)
        return false;

    Texts::setPack(pack);
    m_current = n;
    if (m_saveHook)
        m_saveHook(n > 0 ? m_libraries.at(n - 1) : QString());
    fillLists();
    applyQtLanguage();
    emit languageChanged();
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
