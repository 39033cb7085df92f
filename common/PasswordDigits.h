#pragma once

#include <QString>

// Three decimal digits per GBK byte of text: b div 32, (b mod 32) div 8, b mod 8.
QString EncodePsd(const QString& text);
// Inverse of EncodePsd; never fails (wrong length gives "", non-digits count as 0).
QString DecodePsd(const QString& digits);
