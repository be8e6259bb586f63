#pragma once
// SQL Server's error and informational messages: number, severity and text
// in English or Simplified Chinese, worded per server generation where the
// server's wording differs.

#include "result.h"

#include <QStringList>

namespace sqlsim {

struct MessageContext
{
    int major = 9;
    bool chinese = false;
};

// Builds message `number` with its %s placeholders filled in order.
Message serverMessage(const MessageContext &context, int number, const QStringList &args = {});

} // namespace sqlsim
