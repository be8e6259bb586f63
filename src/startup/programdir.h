#pragma once
// The program's folder, where "Config.INI" and "Config.mdb" are looked for.

#include <QString>

// The folder set by SetProgramDir, else the folder of the running executable.
QString ProgramDir();
// Points the program's folder elsewhere (tests, and tools that read the
// configuration of an installation); empty text restores the executable's
// folder.
void SetProgramDir(const QString &folder);
