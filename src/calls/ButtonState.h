#pragma once

#include <QHash>

// What a call button shows while it has open calls: its most urgent stage
// and how many calls it has open, and its latest press. The call board
// keeps it; the floor plan keeps a copy of what it draws.
struct ButtonState
{
    qint32 stage = 0; // the highest state among its open calls: 0 none, else 1, 3, 4 or 5
    int openCalls = 0;
    // The latest press known (a cancel leaves it as it is): 0 when none is.
    qint32 callDate = 0;
    quint32 callTime = 0;
    quint8 callKey = 0;

    bool operator==(const ButtonState&) const = default;
};

// The live states by button address.
using ButtonStates = QHash<quint16, ButtonState>;
