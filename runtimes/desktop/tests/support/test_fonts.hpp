#pragma once

namespace test_support {

// Points fontconfig at the tests' own fonts configuration (the build's test-fonts/fonts.conf),
// whatever FONTCONFIG_FILE the environment names: the fonts and their metrics are then those every
// recorded picture and browser answer was made with, on any machine. Every test main calls it
// before anything reads a font; child processes the tests start inherit it.
void use_test_fonts();

}  // namespace test_support
