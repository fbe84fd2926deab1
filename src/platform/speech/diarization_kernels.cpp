#include "platform/speech/diarization_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Compiled for the normal baseline like the rest of our layer; only these functions use the instruction
// sets the engine is built for, and they run only inside the engine's graphs.
#define NALTO_AVX2_FMA __attribute__((target("avx2,fma")))

namespace platform::speech::diarization::kernels {

namespace {

// A tile of the output: 6 channels × 16 positions in 12 registers of 8 floats, leaving room for the two
// columns of the strip and the broadcast weight.
constexpr int tileRows = 6;
constexpr std::int64_t tileColumns = 16;
// Multiply-adds of one pass over a packed strip: a strip (16 KB) and a weight panel (6 KB) stay in the
// first-level cache while the tile accumulates.
constexpr std::int64_t depthBlock = 256;
// Strips packed together: their columns (up to 128 KB) stay in the second-level cache while every
// weight panel passes over them.
constexpr std::int64_t maxStripsPerChunk = 8;

// Positions x0 … x0 + width − 1 of output row y of batch item n; width ≤ 16.
struct Strip {
    std::int64_t n = 0;
    std::int64_t y = 0;
    std::int64_t x0 = 0;
    std::int64_t width = 0;
};

struct Finish {
    const float* scale; // at the tile's first channel, or null for 1
    const float* shift; // or null for 0
    const float* residual;
    std::int64_t residualStride;
    bool relu;
};

template <int Rows>
NALTO_AVX2_FMA void tile(std::int64_t depth, const float* a, std::int64_t lda, const float* b, float* c, std::int64_t ldc,
                         bool accumulate, const Finish* finish)
{
    __m256 acc[Rows][2];
    for (int r = 0; r < Rows; ++r) {
        acc[r][0] = accumulate ? _mm256_loadu_ps(c + r * ldc) : _mm256_setzero_ps();
        acc[r][1] = accumulate ? _mm256_loadu_ps(c + r * ldc + 8) : _mm256_setzero_ps();
    }
    for (std::int64_t k = 0; k < depth; ++k) {
        const __m256 b0 = _mm256_loadu_ps(b + k * tileColumns);
        const __m256 b1 = _mm256_loadu_ps(b + k * tileColumns + 8);
        for (int r = 0; r < Rows; ++r) {
            const __m256 w = _mm256_broadcast_ss(a + r * lda + k);
            acc[r][0] = _mm256_fmadd_ps(w, b0, acc[r][0]);
            acc[r][1] = _mm256_fmadd_ps(w, b1, acc[r][1]);
        }
    }
    if (finish != nullptr) {
        for (int r = 0; r < Rows; ++r) {
            for (int half = 0; half < 2; ++half) {
                __m256 v = acc[r][half];
                if (finish->scale != nullptr) {
                    v = _mm256_mul_ps(v, _mm256_set1_ps(finish->scale[r]));
                }
                if (finish->shift != nullptr) {
                    v = _mm256_add_ps(v, _mm256_set1_ps(finish->shift[r]));
                }
                if (finish->residual != nullptr) {
                    v = _mm256_add_ps(v, _mm256_loadu_ps(finish->residual + r * finish->residualStride + half * 8));
                }
                if (finish->relu) {
                    v = _mm256_max_ps(v, _mm256_setzero_ps());
                }
                acc[r][half] = v;
            }
        }
    }
    for (int r = 0; r < Rows; ++r) {
        _mm256_storeu_ps(c + r * ldc, acc[r][0]);
        _mm256_storeu_ps(c + r * ldc + 8, acc[r][1]);
    }
}

using TileFunction = void (*)(std::int64_t, const float*, std::int64_t, const float*, float*, std::int64_t, bool,
                              const Finish*);
constexpr TileFunction tiles[tileRows + 1] = {nullptr, tile<1>, tile<2>, tile<3>, tile<4>, tile<5>, tile<6>};

// Where kernel row k reads: its input channel's plane and its tap's offsets.
struct KernelRow {
    std::int64_t plane; // c × H × W
    std::int64_t ky;
    std::int64_t kx;
};

// The columns of `count` strips for the kernel rows `rows`, each strip's 16 floats per row at
// dst + i × stripStride, zero where the kernel reaches outside the input or past the strip's width.
// Row by row, so that neighbouring strips read one stretch of the input after another.
NALTO_AVX2_FMA void packStrips(const ConvShape& s, const float* in, const Strip* strips, std::int64_t count,
                               const KernelRow* rows, std::int64_t depth, float* dst, std::int64_t stripStride)
{
    // A strided strip's positions within the input row.
    const __m256i step = _mm256_set1_epi32(s.stride);
    const __m256i stridedLow = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), step);
    const __m256i stridedHigh = _mm256_mullo_epi32(_mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15), step);
    for (std::int64_t k = 0; k < depth; ++k) {
        for (std::int64_t i = 0; i < count; ++i) {
            const Strip& strip = strips[i];
            float* out = dst + i * stripStride + k * tileColumns;
            const std::int64_t iy = strip.y * s.stride - s.padHeight + rows[k].ky;
            if (iy < 0 || iy >= s.height) {
                _mm256_storeu_ps(out, _mm256_setzero_ps());
                _mm256_storeu_ps(out + 8, _mm256_setzero_ps());
                continue;
            }
            const float* row = in + strip.n * s.channels * s.height * s.width + rows[k].plane + iy * s.width;
            const std::int64_t ix0 = strip.x0 * s.stride - s.padWidth + rows[k].kx;
            if (strip.width == tileColumns && ix0 >= 0 && ix0 + (tileColumns - 1) * s.stride < s.width) {
                if (s.stride == 1) {
                    _mm256_storeu_ps(out, _mm256_loadu_ps(row + ix0));
                    _mm256_storeu_ps(out + 8, _mm256_loadu_ps(row + ix0 + 8));
                } else {
                    _mm256_storeu_ps(out, _mm256_i32gather_ps(row + ix0, stridedLow, 4));
                    _mm256_storeu_ps(out + 8, _mm256_i32gather_ps(row + ix0, stridedHigh, 4));
                }
                continue;
            }
            for (std::int64_t j = 0; j < tileColumns; ++j) {
                const std::int64_t ix = ix0 + j * s.stride;
                out[j] = j < strip.width && ix >= 0 && ix < s.width ? row[ix] : 0.0F;
            }
        }
        // The same input row's stretch for the thread's next chunk, which follows these strips: asked for
        // now, it is in the cache by the time this chunk's tiles are done.
        const Strip& last = strips[count - 1];
        const std::int64_t iy = last.y * s.stride - s.padHeight + rows[k].ky;
        if (rows[k].kx == 0 && iy >= 0 && iy < s.height) {
            const float* row = in + last.n * s.channels * s.height * s.width + rows[k].plane + iy * s.width;
            const std::int64_t from = std::max<std::int64_t>(0, (last.x0 + tileColumns) * s.stride - s.padWidth);
            const std::int64_t to = std::min(s.width, from + count * tileColumns * s.stride + s.kernelWidth);
            for (std::int64_t x = from; x < to; x += 16) {
                _mm_prefetch(reinterpret_cast<const char*>(row + x), _MM_HINT_T0);
            }
        }
    }
}

} // namespace

void convolve(const ConvShape& s, const float* in, const float* weight, const float* scale, const float* shift,
              const float* residual, bool relu, float* out, int ith, int nth)
{
    const std::int64_t depth = s.channels * s.kernelWidth * s.kernelHeight;
    const std::int64_t plane = s.outWidth * s.outHeight;
    const std::int64_t stripsPerRow = (s.outWidth + tileColumns - 1) / tileColumns;
    const std::int64_t strips = s.batch * s.outHeight * stripsPerRow;
    // Enough chunks for every thread to get several, so that the last ones end together.
    const std::int64_t perChunk = std::clamp<std::int64_t>(strips / (4 * std::int64_t{nth}), 1, maxStripsPerChunk);
    const std::int64_t chunks = (strips + perChunk - 1) / perChunk;
    const std::int64_t blocks = (depth + depthBlock - 1) / depthBlock;
    const std::int64_t blockDepth = (depth + blocks - 1) / blocks;
    thread_local std::vector<float> packed;
    packed.resize(static_cast<std::size_t>(maxStripsPerChunk * blockDepth * tileColumns));
    thread_local std::vector<KernelRow> kernelRows;
    kernelRows.resize(static_cast<std::size_t>(depth));
    for (std::int64_t k = 0, taps = std::int64_t{s.kernelWidth} * s.kernelHeight; k < depth; ++k) {
        kernelRows[static_cast<std::size_t>(k)] = {k / taps * s.height * s.width, k % taps / s.kernelWidth,
                                                   k % s.kernelWidth};
    }

    // Each thread takes a run of neighbouring chunks: the input rows one chunk reads, the next reads again.
    const std::int64_t firstChunk = chunks * ith / nth;
    const std::int64_t endChunk = chunks * (ith + 1) / nth;
    for (std::int64_t chunk = firstChunk; chunk < endChunk; ++chunk) {
        Strip list[maxStripsPerChunk];
        const std::int64_t first = chunk * perChunk;
        const std::int64_t count = std::min(perChunk, strips - first);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t index = first + i;
            Strip& strip = list[i];
            strip.n = index / (s.outHeight * stripsPerRow);
            strip.y = index / stripsPerRow % s.outHeight;
            strip.x0 = index % stripsPerRow * tileColumns;
            strip.width = std::min(tileColumns, s.outWidth - strip.x0);
        }
        for (std::int64_t block = 0; block < blocks; ++block) {
            const std::int64_t k0 = block * blockDepth;
            const std::int64_t kd = std::min(blockDepth, depth - k0);
            const bool last = block == blocks - 1;
            packStrips(s, in, list, count, kernelRows.data() + k0, kd, packed.data(), blockDepth * tileColumns);
            for (std::int64_t i = 0; i < count; ++i) {
                const Strip& strip = list[i];
                const float* b = packed.data() + i * blockDepth * tileColumns;
                const std::int64_t offset = strip.n * s.outChannels * plane + strip.y * s.outWidth + strip.x0;
                for (std::int64_t o = 0; o < s.outChannels; o += tileRows) {
                    const auto rows = static_cast<int>(std::min<std::int64_t>(tileRows, s.outChannels - o));
                    const float* a = weight + o * depth + k0;
                    float* c = out + offset + o * plane;
                    Finish finish{scale != nullptr ? scale + o : nullptr, shift != nullptr ? shift + o : nullptr,
                                  residual != nullptr ? residual + offset + o * plane : nullptr, plane, relu};
                    if (strip.width == tileColumns) {
                        tiles[rows](kd, a, depth, b, c, plane, block > 0, last ? &finish : nullptr);
                        continue;
                    }
                    // A strip cut by the row's end goes through a whole tile of its own.
                    alignas(32) float partial[tileRows * tileColumns] = {};
                    alignas(32) float partialResidual[tileRows * tileColumns] = {};
                    for (int r = 0; r < rows; ++r) {
                        if (block > 0) {
                            std::memcpy(partial + r * tileColumns, c + r * plane, sizeof(float) * std::size_t(strip.width));
                        }
                        if (finish.residual != nullptr) {
                            std::memcpy(partialResidual + r * tileColumns, finish.residual + r * plane,
                                        sizeof(float) * std::size_t(strip.width));
                        }
                    }
                    if (finish.residual != nullptr) {
                        finish.residual = partialResidual;
                        finish.residualStride = tileColumns;
                    }
                    tiles[rows](kd, a, depth, b, partial, tileColumns, block > 0, last ? &finish : nullptr);
                    for (int r = 0; r < rows; ++r) {
                        std::memcpy(c + r * plane, partial + r * tileColumns, sizeof(float) * std::size_t(strip.width));
                    }
                }
            }
        }
    }
}

NALTO_AVX2_FMA void columnProduct(const float* matrix, const float* x, const float* bias, float* y, std::int64_t rows,
                                  std::int64_t depth)
{
    // Eight registers of outputs at a time, each column's slice added in with the input's value.
    constexpr std::int64_t block = 64;
    std::int64_t r0 = 0;
    for (; r0 + block <= rows; r0 += block) {
        __m256 acc[8];
        for (int i = 0; i < 8; ++i) {
            acc[i] = _mm256_loadu_ps(bias + r0 + 8 * i);
        }
        for (std::int64_t k = 0; k < depth; ++k) {
            const __m256 xk = _mm256_set1_ps(x[k]);
            const float* column = matrix + k * rows + r0;
            for (int i = 0; i < 8; ++i) {
                acc[i] = _mm256_fmadd_ps(_mm256_loadu_ps(column + 8 * i), xk, acc[i]);
            }
        }
        for (int i = 0; i < 8; ++i) {
            _mm256_storeu_ps(y + r0 + 8 * i, acc[i]);
        }
    }
    for (std::int64_t r = r0; r < rows; ++r) {
        float sum = bias[r];
        for (std::int64_t k = 0; k < depth; ++k) {
            sum += matrix[k * rows + r] * x[k];
        }
        y[r] = sum;
    }
}

} // namespace platform::speech::diarization::kernels
