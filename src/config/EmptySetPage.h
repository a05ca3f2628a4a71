#pragma once

#include "MySetPage.h"

// The stand-in for a page that has not been written yet: its title on the
// white page, nothing to save.
class CEmptySetPage : public CMySetPage
{
    Q_OBJECT

public:
    CEmptySetPage(int titleId, int dialogId, QWidget* parent = nullptr);

    bool save(QString*) override { return true; }
};
