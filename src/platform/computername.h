#pragma once
// The local computer's name, as handed to the product's login component.

#include <QString>

// The host name, at most 255 characters; empty text when there is none.
QString ComputerName();
