#pragma once
// Facts fixed when the programs were built: their version and the folders an
// installation puts them and their system-wide configuration in.

#include <QString>

// The version of the build (the CMake project's), as "kuanbao-cli --version"
// and the about window show it.
QString BuildVersion();

// The folder an installation puts the programs in: /usr/bin for the Debian
// package, <prefix>/bin for another prefix.
QString InstalledProgramDir();

// The system-wide configuration folder of an installation: /etc/kuanbao for
// the Debian package.
QString InstalledSystemConfigDir();
