#pragma once

// The letter-or-digit class of the Unicode text rules (defined with them in unicode_text.cpp);
// a header of its own so that the few callers do not touch every includer of unicode_text.hpp.

namespace runtime {

// Unicode letters and digits (the C library's UTF-8 tables; ASCII only without such a locale).
bool is_letter_or_digit(char32_t c);

}  // namespace runtime
