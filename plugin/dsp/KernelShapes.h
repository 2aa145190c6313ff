#pragma once

// The shapes the pipelined kernel compiles its runs in, and which run takes
// which: one table, read by the kernel of every instruction set and by the
// tests. No includes and no intrinsics, so every kernel can take it.
//
// A shape leaves out the code and branches for what its runs cannot ask for,
// which leaves the compiler registers to spare; each is kept only where its
// runs measured at least 5 % faster than in the general shape both on an AVX-512
// machine with the kernel forced (KORVANE_KERNEL) and in llvm-mca's Zen 3 model
// of the busy loop (scripts/kernel-cycles.sh). The figures are in the commits
// that keep or fold a shape.

#include <cstdint>

namespace korvane::pipelined
{
enum class Shape : uint8_t
{
    plain,          // no driven curve, no compressor
    tubeOnlyCurves, // a driven Tube and nothing else that drives
    tubeOnlyPacked, // the same with Tube in one or two bands, their lanes gathered in one register
    compressors,    // compressors and no driven curve
    general         // everything else
};

/** What a run asks the kernel for. */
struct RunDemand
{
    bool stereo = true, anySolo = false;
    bool transistor = false, tube = false, compressor = false; // any band driven in that model
    // Tube in one or two bands, and a kernel that gathers their lanes into
    // one register (AVX2 with the vector curves)
    bool tubePacks = false;
};

/** How a row of the table takes a model: not at all, in any number of bands, or packed. */
enum class Takes : uint8_t
{
    none,
    some,
    packed // in one or two bands, gathered (RunDemand::tubePacks)
};

/** Kernel widths, in doubles a register, as a set. */
enum Widths : unsigned
{
    sse2OrNeon = 1u << 2,
    avx2 = 1u << 4,
    avx512 = 1u << 8
};

struct ShapeRow
{
    Shape shape;
    unsigned widths; // the kernels that compile the shape
    Takes transistor, tube, compressor;
};

// Compiled into each kernel for its instruction set: an unnamed namespace,
// so that no copy is shared between them (see CurveFunctions.h).
namespace
{
/** The first row that fits a stereo run without a solo gives its shape; any
    other run takes the general shape. AVX-512's thirty-two registers hold
    every row in the general shape, where a second loop in the kernel cost it
    its register allocation, so it has no other. */
constexpr ShapeRow shapeTable[] = {
    { Shape::plain, sse2OrNeon | avx2, Takes::none, Takes::none, Takes::none },
    { Shape::tubeOnlyPacked, avx2, Takes::none, Takes::packed, Takes::none },
    { Shape::tubeOnlyCurves, sse2OrNeon | avx2, Takes::none, Takes::some, Takes::none },
    { Shape::compressors, sse2OrNeon, Takes::none, Takes::none, Takes::some },
};

constexpr bool fits (Takes takes, bool asked, bool packs = false) noexcept
{
    switch (takes)
    {
        case Takes::none:   return ! asked;
        case Takes::some:   return asked;
        case Takes::packed: return asked && packs;
    }
    return false;
}

/** The shape a run takes on the kernel of `width` doubles a register. */
constexpr Shape shapeFor (int width, const RunDemand& run) noexcept
{
    if (run.stereo && ! run.anySolo)
        for (const auto& row : shapeTable)
            if ((row.widths & (1u << width)) != 0 && fits (row.transistor, run.transistor)
                && fits (row.tube, run.tube, run.tubePacks) && fits (row.compressor, run.compressor))
                return row.shape;

    return Shape::general;
}

/** Whether the kernel of `width` doubles a register compiles `shape`. */
constexpr bool compiles (int width, Shape shape) noexcept
{
    if (shape == Shape::general)
        return true;

    for (const auto& row : shapeTable)
        if (row.shape == shape && (row.widths & (1u << width)) != 0)
            return true;

    return false;
}
} // namespace
} // namespace korvane::pipelined
