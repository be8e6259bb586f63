#pragma once
// The rule for paths that name several files differing only in letter case
// (two log files "x_log.ldf" and "X_LOG.LDF" in one folder of a Linux
// server, where the tool's upper-cased data path cannot say which is meant):
// before the first file of a repair is touched, such a path ends the repair
// with a report that names the files, and nothing is touched.

#include "repairactions.h"

#include <QString>
#include <QStringList>

// The row's report for the first of the paths that names more than one file
// ignoring letter case; empty text when each names one file or none. Empty
// paths are skipped.
QString CaseNamesakesReport(const RepairActions &actions, const QStringList &paths);
