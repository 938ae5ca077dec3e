#pragma once

#include <cstdint>

// The fuzzer's input read as a little program, one byte at a time; past the end it reads 0.
struct FuzzReader
{
    const uint8_t *p;
    const uint8_t *end;
    bool empty() const { return p >= end; }
    uint8_t byte() { return p < end ? *p++ : 0; }
};
