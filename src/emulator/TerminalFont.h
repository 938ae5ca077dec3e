#pragma once

#include <QFont>
#include <QString>

// Which font a terminal draws with when nobody chose one: "MesloLGS NF" when the font
// database has it, else the system's fixed font. VELMORA_TERMINAL_FONT names a family that
// takes precedence when it is installed, so a run (the tests, the benchmarks) can draw with
// one known font whatever else the machine has.
namespace TerminalFont {

inline constexpr char environmentKey[] = "VELMORA_TERMINAL_FONT";

// The installed family VELMORA_TERMINAL_FONT names, or empty.
QString chosenFamily();

// The terminal font at a size in points, regular weight.
QFont preferred(double pointSize);

} // namespace TerminalFont
