#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A cell colour: the terminal's default, one of the 256 palette entries, or direct RGB.
struct TerminalColor
{
    enum Kind : uint8_t { Default = 0, Indexed = 1, Rgb = 2 };

    uint8_t kind = Default;
    uint8_t red = 0; // the palette index for Indexed
    uint8_t green = 0;
    uint8_t blue = 0;

    static constexpr TerminalColor indexed(uint8_t index) { return {Indexed, index, 0, 0}; }
    static constexpr TerminalColor rgb(uint8_t r, uint8_t g, uint8_t b) { return {Rgb, r, g, b}; }

    bool isDefault() const { return kind == Default; }
    bool isIndexed() const { return kind == Indexed; }
    bool isRgb() const { return kind == Rgb; }
    int index() const { return red; }

    uint32_t packed() const { return uint32_t(kind) | uint32_t(red) << 8 | uint32_t(green) << 16 | uint32_t(blue) << 24; }
    static TerminalColor fromPacked(uint32_t v)
    {
        return {uint8_t(v & 0xff), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
    friend bool operator==(TerminalColor a, TerminalColor b) { return a.packed() == b.packed(); }
};

// Cell attribute bits.
namespace TerminalAttr {
enum : uint16_t {
    Bold = 1 << 0,
    Dim = 1 << 1,
    Italic = 1 << 2,
    UnderlineShift = 3, // two bits: 0 none, 1 single, 2 double, 3 curly
    UnderlineMask = 3 << 3,
    Blink = 1 << 5,
    Inverse = 1 << 6,
    Strike = 1 << 7,
    Conceal = 1 << 8,
    Protected = 1 << 9, // DECSCA: kept by selective erase
    WideHead = 1 << 10, // left half of a two-column character
    WideTail = 1 << 11, // right half of a two-column character (has no text of its own)
    // The bits that make up the look of a cell (everything but its width and protection).
    StyleMask = Bold | Dim | Italic | UnderlineMask | Blink | Inverse | Strike | Conceal,
};
}

// One cell of the screen. `ch` is 0 for an empty cell, a Unicode scalar value, or (with the
// top bit set) a reference to a grapheme of several code points kept by the row.
struct TerminalCell
{
    static constexpr char32_t clusterFlag = 0x80000000u;

    char32_t ch = 0;
    TerminalColor fg;
    TerminalColor bg;
    uint16_t attrs = 0;

    bool isEmpty() const { return ch == 0; }
    bool isCluster() const { return (ch & clusterFlag) != 0; }
    bool isWideTail() const { return attrs & TerminalAttr::WideTail; }
    // 2 for the left half of a wide character, 0 for its right half, else 1.
    int width() const { return attrs & TerminalAttr::WideHead ? 2 : (attrs & TerminalAttr::WideTail ? 0 : 1); }
    int underline() const { return (attrs & TerminalAttr::UnderlineMask) >> TerminalAttr::UnderlineShift; }
    bool bold() const { return attrs & TerminalAttr::Bold; }
    bool dim() const { return attrs & TerminalAttr::Dim; }
    bool italic() const { return attrs & TerminalAttr::Italic; }
    bool blink() const { return attrs & TerminalAttr::Blink; }
    bool inverse() const { return attrs & TerminalAttr::Inverse; }
    bool strike() const { return attrs & TerminalAttr::Strike; }
    bool conceal() const { return attrs & TerminalAttr::Conceal; }

    // Same colours and attributes (what a renderer draws as one run).
    bool sameStyle(const TerminalCell &o) const
    {
        return fg == o.fg && bg == o.bg && (attrs & TerminalAttr::StyleMask) == (o.attrs & TerminalAttr::StyleMask);
    }

    static constexpr uint32_t clusterOffset(char32_t ch) { return (ch & ~clusterFlag) >> 8; }
    static constexpr uint32_t clusterLength(char32_t ch) { return ch & 0xff; }
    static constexpr char32_t makeCluster(uint32_t offset, uint32_t length) { return clusterFlag | offset << 8 | length; }
};

static_assert(sizeof(TerminalCell) == 16, "cells are kept compact");

// The text of a cell: its grapheme, or an empty string for an empty cell or a right half.
// `clusters` is the code point store of the row the cell belongs to.
inline QString terminalCellText(const TerminalCell &cell, const std::vector<char32_t> &clusters)
{
    if (cell.ch == 0)
        return {};
    if (!cell.isCluster())
        return QString::fromUcs4(&cell.ch, 1);
    const uint32_t off = TerminalCell::clusterOffset(cell.ch);
    const uint32_t len = TerminalCell::clusterLength(cell.ch);
    if (off + len > clusters.size())
        return {};
    return QString::fromUcs4(clusters.data() + off, qsizetype(len));
}

// A copy of one line (live or from the scroll-back), for drawing and text extraction.
struct TerminalLine
{
    std::vector<TerminalCell> cells;
    std::vector<char32_t> clusters;
    bool wrapped = false; // the line continues on the next one (soft wrap)
    // Of a wrapped line: its last cell is not text but the room left by a wide character that
    // did not fit there and went on to the next line.
    bool padded = false;

    int columns() const { return int(cells.size()); }
    QString text(int column) const
    {
        if (column < 0 || column >= int(cells.size()))
            return {};
        return terminalCellText(cells[size_t(column)], clusters);
    }
    void clear()
    {
        cells.clear();
        clusters.clear();
        wrapped = false;
        padded = false;
    }
};
