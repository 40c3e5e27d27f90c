#pragma once

// The generic CSS families (sans-serif, serif, monospace, system-ui) as the desktop's font
// settings resolve them: fontconfig is asked, as the browser engine and every other program on
// the desktop ask it, so a user's choice of fonts applies to pages too.

#include <QString>

struct _FcConfig;

namespace ui {

enum class GenericFamily { Sans, Serif, Monospace, SystemUi };

// The family fontconfig's current configuration picks, asked once per generic family and
// process; the family pinned for it ("Noto Sans", "Noto Serif", "DejaVu Sans Mono") when
// fontconfig finds no font at all.
QString generic_family(GenericFamily generic);

// The same against the configuration given, asked afresh.
QString generic_family_in(GenericFamily generic, _FcConfig* config);

}  // namespace ui
