#pragma once

#include "TerminalCell.h"
#include "TerminalScreen.h"

#include <array>
#include <cstdint>
#include <vector>

// What a terminal view paints, copied from the screen under its lock at each frame, so that
// painting never holds the lock while the reader thread feeds the screen.
struct TerminalViewFrame
{
    int columns = 0;
    int rows = 0;
    std::vector<TerminalLine> lines; // one per row of the view, scroll offset applied
    TerminalPos cursor;              // line is the screen row
    bool cursorVisible = true;
    bool cursorBlink = false;
    bool cursorOnWide = false;       // the cursor's cell holds a wide character
    TerminalScreen::CursorShape cursorShape = TerminalScreen::CursorShape::Block;
    TerminalScreen::MouseMode mouseMode = TerminalScreen::MouseMode::None;
    bool reverseVideo = false;
    bool altScreen = false;
    int scrollbackLines = 0;
    std::array<uint32_t, 256> palette{}; // 0xRRGGBB; programs may change it (OSC 4)

    // RGB of a cell colour that is not the default one.
    uint32_t resolve(TerminalColor color) const
    {
        if (color.isIndexed())
            return palette[size_t(color.index())];
        return uint32_t(color.red) << 16 | uint32_t(color.green) << 8 | uint32_t(color.blue);
    }
};
