#pragma once

#include "listening/capture.h"

#include <QList>

// What the meeting-app picker offers after a listing: the applications and the one preselected.
struct Offer {
    QList<App> apps;
    qint32 selected = 0; // a pid from `apps`; 0 when it is empty
};

// Keeps the named applications other than this program (process `own`), each name as
// text::line() has it (one line, no bidirectional controls, no character over clusterLimit),
// sorts them by name code
// point by code point after canonical composition (equal names keep their order), and
// preselects the first whose name holds "zoom" or "teams" in any case, else the first.
Offer offer(const QList<App>& applications, qint64 own);
