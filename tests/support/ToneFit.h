#pragma once

// Measures a steady tone of known frequency in a rendered signal: amplitude
// and phase by least squares, exact whatever the window.

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace korvane::test
{
/** Least-squares fit of a sin + b cos + c at a known frequency over frames [start, end):
    exact for a steady tone whatever the window, returns the complex amplitude. */
inline std::complex<double> fitTone (const float* signal, size_t size, double frequency, double rate, size_t start)
{
    constexpr double fullTurn = 6.283185307179586;
    std::array<std::array<double, 4>, 3> m {}; // normal equations, augmented

    for (size_t i = start; i < size; ++i)
    {
        const double phase = fullTurn * frequency * static_cast<double> (i) / rate;
        const double basis[3] = { std::sin (phase), std::cos (phase), 1.0 };

        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];

            m[r][3] += basis[r] * static_cast<double> (signal[i]);
        }
    }

    for (int pivot = 0; pivot < 3; ++pivot) // Gauss-Jordan; the matrix is well conditioned
        for (int r = 0; r < 3; ++r)
            if (r != pivot)
            {
                const double f = m[r][pivot] / m[pivot][pivot];

                for (int c = pivot; c < 4; ++c)
                    m[r][c] -= f * m[pivot][c];
            }

    return { m[0][3] / m[0][0], m[1][3] / m[1][1] };
}

inline std::complex<double> fitTone (const std::vector<float>& signal, double frequency, double rate, size_t start)
{
    return fitTone (signal.data(), signal.size(), frequency, rate, start);
}

} // namespace korvane::test
