#pragma once
// A value read from a record set: Unicode text, or NULL kept apart from
// empty text. Numbers, dates and sql_variant values arrive as their text.

#include <QString>
#include <optional>

using DbValue = std::optional<QString>;
