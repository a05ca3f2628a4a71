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
#include <QHBoxLayout>
#include <QVBoxLayout>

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
    : CMySetPage(502, 111, parent), m_data(context), m_list(new CMyListCtrl(this)), m_rows(m_list)
{
    m_list->setObjectName(QStringLiteral("userList"));
    const int headers[] = {561, 562, 563, 564, 565, 566, 567};
    const int widths[] = {85, 90, 110, 60, 110, 110, 150};
    for (int column = 0; column < 7; ++column)
        m_list->insertColumn(column, uiString(headers[column]), widths[column]);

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

    m_add = addButton(1007, QStringLiteral("addButton"), 211, 210, 247);
    m_modify = addButton(1008, QStringLiteral("modifyButton"), 214, 213, 248);
    m_delete = addButton(1009, QStringLiteral("deleteButton"), 208, 207, 246);
    m_defaultPassword = addButton(1126, QStringLiteral("defaultPasswordButton"), 251, 250, 249);
    connect(m_add, &CMyButton::clicked, this, &CUserSetDlg::onAdd);
    connect(m_modify, &CMyButton::clicked, this, &CUserSetDlg::onModify);
    connect(m_delete, &CMyButton::clicked, this, &CUserSetDlg::onDelete);
    connect(m_defaultPassword, &CMyButton::clicked, this, &CUserSetDlg::onDefaultPassword);
    connect(m_list, &CMyListCtrl::selectionChanged, this, &CUserSetDlg::updateButtons);
    connect(m_list, &CMyListCtrl::rowDoubleClicked, this, [this](int row) {
        m_list->selectOnly(row);
        onModify();
    });

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    for (CMyButton* button : {m_add, m_modify, m_delete, m_defaultPassword})
        buttons->addWidget(button);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    updateButtons();
}

CMyButton* CUserSetDlg::addButton(int control, const QString& objectName, int normal, int hot, int disabled)
{
    auto* button = new CMyButton(this);
    button->setObjectName(objectName);
    button->setImages(normal, hot, disabled);
    button->setText(dialogString(111, control));
    return button;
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
    QList<int> selected = m_list->selectedRows();
    std::sort(selected.begin(), selected.end(), std::greater<int>());
    for (int row : selected) {
        if (UserRules::isOwnAccount(*m_rows.at(row), m_data.login.userName)) {
            ShowMessage(575, 103, CMsgDlg::MB_OK, this);
            m_list->setRowSelected(row, false);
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
    const QList<int> selected = m_list->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = *std::min_element(selected.begin(), selected.end());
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
    const int selected = m_list->selectedCount();
    m_modify->setEnabled(selected == 1);
    m_delete->setEnabled(selected >= 1);
    m_defaultPassword->setEnabled(selected >= 1);
}
