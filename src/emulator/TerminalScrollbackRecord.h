#pragma once

// How TerminalScrollback lays out one line, shared by its source files.

#include "TerminalCell.h"

#include <cstddef>
#include <cstdint>

namespace TerminalScrollbackRecord {
// A record is: [cells | wrapped << 31 | padded << 30 | wide << 29] [runs] [cluster code points], then one
// word per cell, three words per run (start column | style bits << 16, fg, bg), the code
// points. No runs means every cell has the default pen. A cell's word is its code point, or a
// grapheme reference into the record's own code points, with the width flags in bits 29
// and 30.
constexpr size_t headerWords = 3;
constexpr uint32_t wrappedBit = 1u << 31;
constexpr uint32_t paddedBit = 1u << 30;
// Some cell of the record is the left half of a wide character: only such lines need their
// cells looked at to be counted at another width.
constexpr uint32_t wideBit = 1u << 29;
constexpr uint32_t countMask = wideBit - 1;
constexpr uint32_t headBit = 1u << 29;
constexpr uint32_t tailBit = 1u << 30;
constexpr uint32_t widthFlags = headBit | tailBit;
constexpr uint16_t wideBits = TerminalAttr::WideHead | TerminalAttr::WideTail;
constexpr uint16_t runAttrs = TerminalAttr::StyleMask | TerminalAttr::Protected;
// Grapheme references must stay clear of the width flags.
constexpr uint32_t maxClusterWords = 1u << 20;

// The width flags go to bits 29 and 30 of the text word (WideHead is bit 10, WideTail 11).
static_assert(TerminalAttr::WideHead == 1 << 10 && TerminalAttr::WideTail == 1 << 11);
} // namespace TerminalScrollbackRecord
