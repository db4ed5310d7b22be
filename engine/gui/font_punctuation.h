#pragma once
// The system font's cells 0x80..0x9F, which Latin-1 leaves to control codes, hold the
// punctuation that compilers and build tools print beyond Latin-1 (typographic
// quotes, the ellipsis, dashes), in the cells Windows-1252 gives them. The font's
// generator draws them there; the text drawing finds them by code point.

struct FontPunctuation {
  int codePoint;
  int cell;
};

inline constexpr FontPunctuation font_punctuation[] = {
    {0x201A, 0x82},  // single low quote
    {0x201E, 0x84},  // double low quote
    {0x2026, 0x85},  // ellipsis
    {0x2039, 0x8B},  // single left angle quote
    {0x2018, 0x91},  // left single quote
    {0x2019, 0x92},  // right single quote
    {0x201C, 0x93},  // left double quote
    {0x201D, 0x94},  // right double quote
    {0x2022, 0x95},  // bullet
    {0x2013, 0x96},  // en dash
    {0x2014, 0x97},  // em dash
    {0x203A, 0x9B},  // single right angle quote
};
