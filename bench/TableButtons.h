#pragma once

// The floor the benchmarks' call frames press (LinePeer.h): call buttons 1
// to 300, named "Table <n>". Header-only.
#include "Database.h"
#include "Statement.h"

namespace bench {

// Adds the buttons to `db`, in the transaction the caller holds, if any: on
// plans 0 to `plans` - 1 in turn (the address modulo `plans`), or on no
// plan (-1) when `plans` is 0.
inline void addTableButtons(Database& db, int plans = 0)
{
    Statement caller =
        db.prepare(QStringLiteral("INSERT INTO TB_Caller (Addr, SName, LayerID) VALUES (?1, ?2, ?3)"));
    for (int addr = 1; addr <= 300; ++addr) {
        caller.reset();
        caller.bind(1, addr)
            .bind(2, QStringLiteral("Table %1").arg(addr))
            .bind(3, plans > 0 ? addr % plans : -1)
            .run();
    }
}

} // namespace bench
