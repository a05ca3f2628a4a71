#pragma once

// Header-only: the support library links the store alone, so a target that
// includes this links varnick_app itself.
#include "DataContext.h"
#include "DeviceLink.h"
#include "LanguageManager.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

// What a test of the main window starts from, made afresh for each test: a
// new installation in a temporary folder, its database filled by `seed`
// before the program opens it, the data context started on it as the
// program starts it, the language packs and the serial link. A test class
// derives from it beside QObject, starts it in init() and stops it in
// cleanup(); a test may reset and remake the parts on its own.
class WindowFixture
{
protected:
    // False, with the reason in `error`, when the data context did not start.
    bool startInstallation(const std::function<void(Database&)>& seed, QString* error,
                           const QString& key = QStringLiteral("80264708826"))
    {
        m_dir = std::make_unique<QTemporaryDir>();
        {
            auto db = createTestDatabase(m_dir->path(), key);
            if (seed)
                seed(*db);
        }
        m_data = std::make_unique<DataContext>();
        if (!m_data->start(m_dir->path(), error))
            return false;
        m_language = std::make_unique<LanguageManager>(m_data->folder.languageDir);
        m_link = std::make_unique<DeviceLink>(m_data->settings, m_data->settings.deviceCodepage);
        return true;
    }

    // The link goes first, the folder last.
    void stopInstallation()
    {
        m_link.reset();
        m_language.reset();
        m_data.reset();
        m_dir.reset();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DataContext> m_data;
    std::unique_ptr<LanguageManager> m_language;
    std::unique_ptr<DeviceLink> m_link;
};
