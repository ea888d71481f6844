#pragma once

#include <span>

// The family name of the dialog's Garamond with lining figures, which the
// program carries with it: counts, sizes and digests read as numbers.
inline constexpr char kLiningGaramondFamily[] = "Mollwick Garamond";

// The font file itself (OpenType), made at build time from the installed EB
// Garamond with its digits mapped to their lining forms.
std::span<const unsigned char> LiningGaramondFontData();
