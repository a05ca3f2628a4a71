#include "CallJournal.h"

#include <QTest>

class TestCallJournal : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestCallJournal)
#include "tst_calljournal.moc"
