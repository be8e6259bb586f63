#pragma once
// The program's folder, the folders where "Config.INI" and "Config.mdb"
// are looked for, and where the repair journal is kept.

#include <QString>
#include <QStringList>

// The folder set by SetProgramDir, else the folder of the running executable.
QString ProgramDir();
// Points the program's folder elsewhere (tests, and tools that read the
// configuration of an installation); empty text restores the executable's
// folder.
void SetProgramDir(const QString &folder);

// The folders searched for the configuration files, in this order: the
// program's folder; then, for the installed program (its folder is the
// installation's program folder, /usr/bin for the Debian package, where
// nobody but the package manager puts files), the user's configuration
// folder "$XDG_CONFIG_HOME/kuanbao" ("~/.config/kuanbao" when the variable
// is unset, empty or relative) and the system's ("/etc/kuanbao").
QStringList ConfigDirs();
// The first folder of ConfigDirs() that holds a file or folder of that name
// (letter case resolved as by PathExists); the program's folder when none
// does.
QString ConfigDir(const QString &fileName);
// Stands in other folders for the installation's program and system
// configuration folders (tests); empty texts restore the built ones.
void SetInstallDirs(const QString &programDir, const QString &systemConfigDir);

// The repair journal every repair that changes anything appends to:
// "$XDG_STATE_HOME/kuanbao/journal.log" ("~/.local/state/kuanbao/journal.log"
// when the variable is unset, empty or relative), for every program, installed
// or not.
QString DefaultJournalPath();
