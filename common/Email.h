#pragma once

#include <QString>

// An "@" after at least one byte, then a "." after at least one more byte
// that is not the last byte.
bool CheckEmail(const QString& text);
