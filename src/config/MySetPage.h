#pragma once

#include "UiTheme.h"

#include <QWidget>

// The base of every page of the settings window: a white child window that
// keeps Enter and Escape from closing the settings window and gives its
// combo boxes the theme's item height.
//
// A page loads its rows into owned, typed records (a CMyListRows for a list),
// calls setModified(true) on every change, which enables Apply, and writes
// them in save(): through a store class that runs one transaction and
// replaces the process-wide list only after the commit. save() is called on
// Apply only while the page is modified; on success the page clears its
// modified flag, on failure it stays modified and the error is shown.
class CMySetPage : public QWidget
{
    Q_OBJECT

public:
    // `titleId`: the string number of the page's name in the page list.
    // `dialogId`: the number its captions and labels are translated by.
    CMySetPage(int titleId, int dialogId, QWidget* parent = nullptr);

    int titleId() const { return m_titleId; }
    int dialogId() const { return m_dialogId; }

    // Fills the controls from the database and the settings; called once,
    // after the page has been created.
    virtual void load() {}
    // Writes the page. False with *error (empty when the page has already
    // told the operator, as for a validation message) when it failed.
    virtual bool save(QString* error) = 0;

    bool isModified() const { return m_modified; }
    void setModified(bool modified);

signals:
    // The modified flag changed: the settings window enables Apply.
    void modifiedChanged(bool modified);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ThemeReference m_theme;
    int m_titleId;
    int m_dialogId;
    bool m_modified = false;
    bool m_combosStyled = false;
};
