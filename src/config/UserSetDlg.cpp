#include "UserSetDlg.h"

#include "DataContext.h"
#include "LanguageManager.h"
#include "MsgDlg.h"
#include "MyButton.h"
#include "PasswordHash.h"
#include "UserEdit.h"
#include "UserRules.h"
#include "UserStore.h"

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <thread>

namespace {

// Busy cursor while passwords are hashed (each takes a noticeable moment).
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

CUserSetDlg::CUserSetDlg(DataContext& context, QWidget* parent)
    : CListSetPage(502, 111, parent), m_data(context), m_rows(list())
{
    list()->setObjectName(QStringLiteral("userList"));
    addColumns({{561, 85}, {562, 90}, {563, 110}, {564, 60}, {565, 110}, {566, 110}, {567, 150}});

    m_rows.setCellText([](const USER_ITEM& user, int column) -> QString {
        switch (column) {
        case 0:
            return user.UName;
        case 1:
            return user.JobNO;
        case 2:
            return UserRules::listName(uiString(568).split(QLatin1Char('\n')), user.Type);
        case 3:
            return UserRules::listName(uiString(569).split(QLatin1Char('\n')), user.Gender);
        case 4:
            return user.Phone;
        case 5:
            return QString::number(user.CancelAddr);
        case 6:
            return user.Remark;
        default:
            return {};
        }
    });

    m_add = addPageButton(1007, QStringLiteral("addButton"), 211, 210, 247);
    m_modify = addPageButton(1008, QStringLiteral("modifyButton"), 214, 213, 248);
    m_delete = addPageButton(1009, QStringLiteral("deleteButton"), 208, 207, 246);
    m_defaultPassword = addPageButton(1126, QStringLiteral("defaultPasswordButton"), 251, 250, 249);
    connect(m_add, &CMyButton::clicked, this, &CUserSetDlg::onAdd);
    connect(m_modify, &CMyButton::clicked, this, &CUserSetDlg::onModify);
    connect(m_delete, &CMyButton::clicked, this, &CUserSetDlg::onDelete);
    connect(m_defaultPassword, &CMyButton::clicked, this, &CUserSetDlg::onDefaultPassword);
    updateButtons();
}

void CUserSetDlg::load()
{
    m_rows.clear();
    QString error;
    for (const USER_ITEM& user : UserStore(*m_data.db).load(&error))
        m_rows.append(user);
    setModified(false);
    updateButtons();
}

bool CUserSetDlg::save(QString* error)
{
    if (!isModified())
        return true;
    std::vector<USER_ITEM> users;
    for (const USER_ITEM* user : m_rows.records())
        users.push_back(*user);
    QString description;
    switch (UserStore(*m_data.db).replaceAll(users, &description)) {
    case UserStore::SaveOutcome::Saved:
        // Shows what the table now holds (texts cut to their limits).
        load();
        return true;
    case UserStore::SaveOutcome::NoAdmin:
        ShowMessage(576, 104, CMsgDlg::MB_OK, this);
        if (error)
            error->clear();
        return false;
    case UserStore::SaveOutcome::DatabaseFailure:
        if (error)
            *error = description;
        return false;
    }
    return false;
}

QStringList CUserSetDlg::namesExcept(int row) const
{
    QStringList names;
    for (int i = 0; i < m_rows.count(); ++i) {
        if (i != row)
            names.append(m_rows.at(i)->UName);
    }
    return names;
}

bool CUserSetDlg::addAccount(const USER_ITEM& entered)
{
    QString hash;
    {
        const BusyCursor busy;
        hash = PasswordHash::hash(m_data.settings.defaultUserPassword);
    }
    if (hash.isEmpty()) {
        ShowMessage(578, 104, CMsgDlg::MB_OK, this);
        return false;
    }
    auto user = std::make_unique<USER_ITEM>(entered);
    user->UPass = hash;
    m_rows.append(std::move(user));
    setModified(true);
    return true;
}

void CUserSetDlg::modifyAccount(int row, const USER_ITEM& entered)
{
    const USER_ITEM* old = m_rows.at(row);
    if (!old)
        return;
    auto user = std::make_unique<USER_ITEM>(entered);
    user->UPass = old->UPass;
    m_rows.replace(row, std::move(user));
    setModified(true);
}

void CUserSetDlg::deleteSelected()
{
    QList<int> selected = list()->selectedRows();
    std::sort(selected.begin(), selected.end(), std::greater<int>());
    for (int row : selected) {
        if (UserRules::isOwnAccount(*m_rows.at(row), m_data.login.userName)) {
            ShowMessage(575, 103, CMsgDlg::MB_OK, this);
            list()->setRowSelected(row, false);
        } else {
            m_rows.remove(row);
        }
    }
    setModified(true);
    updateButtons();
}

bool CUserSetDlg::resetSelectedPasswords()
{
    const std::vector<USER_ITEM*> selected = m_rows.selectedRecords();
    std::vector<QString> hashes;
    {
        // Each hash takes a fifth of a second or so: they are made on a
        // worker thread while this thread goes on serving the live monitor
        // (calls, ticks); the operator's input waits behind a busy cursor.
        const BusyCursor busy;
        const QString password = m_data.settings.defaultUserPassword;
        const std::size_t count = selected.size();
        QEventLoop waiting;
        std::thread worker([&hashes, &waiting, password, count] {
            for (std::size_t i = 0; i < count; ++i) {
                hashes.push_back(PasswordHash::hash(password));
                if (hashes.back().isEmpty())
                    break;
            }
            QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
        });
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
    }
    if (std::any_of(hashes.begin(), hashes.end(), [](const QString& hash) { return hash.isEmpty(); })) {
        ShowMessage(578, 104, CMsgDlg::MB_OK, this);
        return false;
    }
    for (std::size_t i = 0; i < selected.size(); ++i)
        selected[i]->UPass = hashes[i];
    setModified(true);
    return true;
}

void CUserSetDlg::onAdd()
{
    CUserEdit form(nullptr, namesExcept(-1), m_data.login.userName, this);
    if (form.exec() == QDialog::Accepted)
        addAccount(form.item());
}

void CUserSetDlg::onModify()
{
    const int row = firstSelectedRow();
    if (row < 0)
        return;
    CUserEdit form(m_rows.at(row), namesExcept(row), m_data.login.userName, this);
    if (form.exec() == QDialog::Accepted)
        modifyAccount(row, form.item());
}

void CUserSetDlg::onDelete()
{
    if (ShowMessage(574, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
        deleteSelected();
}

void CUserSetDlg::onDefaultPassword()
{
    if (ShowMessage(573, 105, CMsgDlg::MB_YESNO, this) == CMsgDlg::IDYES)
        resetSelectedPasswords();
}

void CUserSetDlg::updateButtons()
{
    const int selected = list()->selectedCount();
    m_modify->setEnabled(selected == 1);
    m_delete->setEnabled(selected >= 1);
    m_defaultPassword->setEnabled(selected >= 1);
}
