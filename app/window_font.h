#pragma once
// The window's typeface: the Japanese proportional Gothic it was drawn for when installed,
// else its metric-compatible substitute, else any font that can show Japanese.
#include <QFont>
#include <QString>

namespace varunda::ui {

// The family chosen from the installed fonts.
QString JapaneseFontFamily();

// That family at `pixels` pixels.
QFont JapaneseFont(int pixels);

} // namespace varunda::ui
