#pragma once
// Ending the program: at once, without closing any window or connection
// first. The untrapped-failure ending shows the failure's description in the
// platform's error message box before. Tests replace the ending so that the
// test process itself goes on.

#include <QString>
#include <functional>

// Ends the process with the status. Returns only under a test's handler;
// callers then return at once as well.
void EndProgram(int status);

// Shows the description in the platform's error message box (titled with
// the program's name) and ends the process with a non-zero status.
void FatalError(const QString &description);

// The platform's standard message box with the exclamation icon and one OK
// button, titled "库安宝"; waits until it is closed.
void ShowPlatformWarning(const QString &text);

// Replaces what EndProgram and FatalError do; an empty function restores
// the real ending. The handler gets the status and, for FatalError, the
// description.
void SetProgramEndHandler(std::function<void(int status, const QString &description)> handler);
