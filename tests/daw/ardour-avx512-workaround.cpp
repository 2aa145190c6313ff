// Preloaded into Ardour 7.3 by scripts/daw-test.sh on processors with AVX-512.
//
// On such processors Ardour 7.3 picks its AVX-512 buffer routines (copy, mix,
// gain, peaks). With them, about every second run of the VST3 test ended with
// glibc finding its heap corrupted (a crash in malloc while Ardour saved the
// session); with these six routines routed to Ardour's own AVX versions,
// none did. Ardour takes the routines' addresses through its exported symbols,
// so a preloaded library with the same names stands in for them.

#include <cstdint>

extern "C"
{
float x86_sse_avx_compute_peak (const float*, uint32_t, float);
void x86_sse_avx_find_peaks (const float*, uint32_t, float*, float*);
void x86_sse_avx_apply_gain_to_buffer (float*, uint32_t, float);
void x86_sse_avx_mix_buffers_with_gain (float*, const float*, uint32_t, float);
void x86_sse_avx_mix_buffers_no_gain (float*, const float*, uint32_t);
void x86_sse_avx_copy_vector (float*, const float*, uint32_t);
}

// The C++ names Ardour's AVX-512 routines have in libardour.so.3.
float x86_avx512f_compute_peak (const float* buffer, uint32_t frames, float current)
{
    return x86_sse_avx_compute_peak (buffer, frames, current);
}

void x86_avx512f_find_peaks (const float* buffer, uint32_t frames, float* lowest, float* highest)
{
    x86_sse_avx_find_peaks (buffer, frames, lowest, highest);
}

void x86_avx512f_apply_gain_to_buffer (float* buffer, uint32_t frames, float gain)
{
    x86_sse_avx_apply_gain_to_buffer (buffer, frames, gain);
}

void x86_avx512f_mix_buffers_with_gain (float* destination, const float* source, uint32_t frames, float gain)
{
    x86_sse_avx_mix_buffers_with_gain (destination, source, frames, gain);
}

void x86_avx512f_mix_buffers_no_gain (float* destination, const float* source, uint32_t frames)
{
    x86_sse_avx_mix_buffers_no_gain (destination, source, frames);
}

void x86_avx512f_copy_vector (float* destination, const float* source, uint32_t frames)
{
    x86_sse_avx_copy_vector (destination, source, frames);
}
