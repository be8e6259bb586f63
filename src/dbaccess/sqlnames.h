#pragma once
// How database, file and logical names go into the repair statements so that
// no name can end a literal or an identifier early and add a statement.

#include <QString>

// Text for the inside of a single-quoted SQL literal: every "'" doubled.
QString SqlLiteral(const QString &text);

// A name as an identifier: unchanged when it is a regular identifier (a
// letter or "_" first, then letters, digits, "_", "@", "$", "#", and not a
// reserved word), otherwise in brackets with every "]" doubled.
QString SqlIdentifier(const QString &name);

// True when the name may stand in a statement as it is.
bool IsRegularIdentifier(const QString &name);
