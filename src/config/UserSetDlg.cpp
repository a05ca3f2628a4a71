/*
 * Runs the users page. load() fills the rows from UserStore, and the buttons open CUserEdit or a
 * question and change only the rows on the page. save() writes them all back through UserStore,
 * checked against the versions read at load. Passwords are never typed here: a new account gets a
 * hash of the default password, a modified one keeps its hash, and Default Password hashes anew on
 * a pool thread while the window is disabled. save() writes nothing until finishReset() has taken
 * that reset's hashes.
 */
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
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace {

// Busy cursor while passwords are hashed (each takes a noticeable moment).
class BusyCursor
{
public:
    // The cursor is pushed on construction and popped on destruction, so every way out of the
    // holding scope restores it.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor a second time.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

CUserSetDlg::CUserSetDlg(DataContext& context, QWidget* parent)
    : CListSetPage(502, 111, parent), m_data(context), m_rows(list())
{
    list()->setObjectName(QStringLiteral("userList"));
    // Seven columns, one for each case of the cell text below.
    addColumns({{561, 85}, {562, 90}, {563, 110}, {564, 60}, {565, 110}, {566, 110}, {567, 150}});

    m_rows.setCellText([](const USER_ITEM& user, int column) -> QString {
        switch (column) {
        case 0:
            return user.UName;
        case 1:
            return user.JobNO;
        case 2:
            // Type and gender are indices into a newline-separated list of names; an index with no
            // name shows as its number.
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
    // No row is selected yet, so Modify, Delete and Default Password start disabled.
    updateButtons();
}

// setBusy(true) pushed a cursor that finishReset() will now never pop, so the destructor pops it.
CUserSetDlg::~CUserSetDlg()
{
    // A reset still running is dropped: its watcher goes with the page, so
    // the hashes reach nothing. The window goes with the page, too.
    if (m_reset)
        QApplication::restoreOverrideCursor();
}

void CUserSetDlg::load()
{
    // The versions are read before the rows, so save() checks the table against the state this
    // load saw.
    m_versions.read();
    m_rows.clear();
    QString error;
    for (const USER_ITEM& user : UserStore(*m_data.db).load(&error))
        m_rows.append(user);
    // Rows just loaded count as unmodified.
    setModified(false);
    updateButtons();
}

bool CUserSetDlg::save(QString* error)
{
    if (m_reset) {
        if (error)
            error->clear();
        return false;
    }
    // Nothing changed: nothing is written and the versions are not checked.
    if (!isModified())
        return true;
    std::vector<USER_ITEM> users;
    for (const USER_ITEM* user : m_rows.records())
        users.push_back(*user);
    QString description;
    switch (UserStore(*m_data.db, m_versions.check()).replaceAll(users, &description)) {
    case UserStore::SaveOutcome::Saved:
        // saved() comes before load(), which reads the versions again.
        m_versions.saved();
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
        // The callback lets refused() reload the page; whether it does so is up to refused().
        m_versions.refused(this, error, [this] { load(); });
        return false;
    }
    return false;
}

QStringList CUserSetDlg::namesExcept(int row) const
{
    // Row -1 matches none, so Add gets every name; Modify leaves out the edited row, so keeping
    // its own name is not a duplicate.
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
        // One hash runs on the window thread under the busy cursor; the braces restore the cursor
        // before any message shows.
        const BusyCursor busy;
        hash = PasswordHash::hash(m_data.settings.defaultUserPassword);
    }
    // An empty hash means hashing failed; no row is added then.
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
    // A row with no record leaves the rows unchanged.
    const USER_ITEM* old = m_rows.at(row);
    if (!old)
        return;
    auto user = std::make_unique<USER_ITEM>(entered);
    // The hash is taken from the row itself, not from the form's entry.
    user->UPass = old->UPass;
    m_rows.replace(row, std::move(user));
    setModified(true);
}

void CUserSetDlg::deleteSelected()
{
    QList<int> selected = list()->selectedRows();
    // Highest row first, so a removal never shifts rows still to visit: with rows 1 and 3
    // selected, 3 goes first and 1 still names the same account.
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
    // Only one reset runs at a time.
    if (m_reset)
        return false;
    QStringList names;
    for (const USER_ITEM* user : m_rows.selectedRecords())
        names.append(user->UName);
    if (names.isEmpty())
        return false;

    // Each hash takes a fifth of a second or so, too long for the window
    // thread, which serves the live monitor (calls, ticks): a pool thread
    // makes them, and the watcher hands them back through this thread's own
    // loop. The promise is shared because the pool copies its task.
    auto promise = std::make_shared<QPromise<QStringList>>();
    // The watcher is a child of the page, so it and its connection go when the page does.
    m_reset = new QFutureWatcher<QStringList>(this);
    // The names are captured now; finishReset() matches the hashes to these names, not to whatever
    // is selected when it ends.
    connect(m_reset, &QFutureWatcherBase::finished, this, [this, names] { finishReset(names); });
    promise->start();
    m_reset->setFuture(promise->future());
    setBusy(true);
    // Modified from now on, so that Apply and OK come to save() and wait.
    m_modifiedBeforeReset = isModified();
    setModified(true);
    QThreadPool::globalInstance()->start(
        [promise, password = m_data.settings.defaultUserPassword, count = names.size()] {
            QStringList hashes;
            for (qsizetype i = 0; i < count; ++i) {
                hashes.append(PasswordHash::hash(password));
                // An empty hash stops the loop: with three names and the second failing, two
                // hashes come back and finishReset() rejects them.
                if (hashes.back().isEmpty())
                    break;
            }
            // The whole list is the future's single result.
            promise->addResult(hashes);
            promise->finish();
        });
    return true;
}

void CUserSetDlg::finishReset(const QStringList& names)
{
    const QFuture<QStringList> future = m_reset->future();
    // names is never empty here, so a missing result fails the size check below.
    const QStringList hashes = future.resultCount() > 0 ? future.result() : QStringList();
    // deleteLater, since this runs inside the watcher's own finished signal.
    m_reset->deleteLater();
    m_reset = nullptr;
    setBusy(false);

    if (hashes.size() != names.size() ||
        std::any_of(hashes.begin(), hashes.end(), [](const QString& hash) { return hash.isEmpty(); })) {
        // On failure the rows are untouched and the modified flag goes back to what it was before
        // the reset.
        setModified(m_modifiedBeforeReset);
        ShowMessage(578, 104, CMsgDlg::MB_OK, this);
        emit passwordsReset(false);
        return;
    }
    // The rows are found by name (names are unique): the page was disabled
    // meanwhile, but a row that went all the same takes nothing.
    for (USER_ITEM* user : m_rows.records()) {
        const qsizetype at = names.indexOf(user->UName);
        if (at >= 0)
            user->UPass = hashes.at(at);
    }
    emit passwordsReset(true);
}

void CUserSetDlg::setBusy(bool busy)
{
    // The whole window waits: the page's buttons, and OK and Apply, which
    // would save the rows without the new hashes.
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A QPointer, so a window destroyed meanwhile is simply not re-enabled.
        m_busyWindow = window();
        m_busyWindow->setEnabled(false);
        return;
    }
    // Pops the one cursor pushed by setBusy(true).
    QApplication::restoreOverrideCursor();
    if (m_busyWindow)
        m_busyWindow->setEnabled(true);
    m_busyWindow = nullptr;
}

void CUserSetDlg::onAdd()
{
    CUserEdit form(nullptr, namesExcept(-1), m_data.login.userName, this);
    if (form.exec() == QDialog::Accepted)
        addAccount(form.item());
}

void CUserSetDlg::onModify()
{
    // Only the first selected row is edited; modifyRequested() also reaches here, whatever the
    // button's state.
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
    // Modify needs exactly one selected row; Delete and Default Password need at least one.
    const int selected = list()->selectedCount();
    m_modify->setEnabled(selected == 1);
    m_delete->setEnabled(selected >= 1);
    m_defaultPassword->setEnabled(selected >= 1);
}
