#pragma once
// The arithmetic of the embedding network's convolutions, written for the processor the engine is built
// for (AVX2 and FMA): each convolution runs as a blocked matrix product whose columns are gathered
// straight from the input a small strip at a time, so no im2col copy of the whole input is ever made,
// with the folded norm, the residual sum and the ReLU applied as each tile of the output is finished.
// Internal to the speech library; called from ggml custom ops on ggml's threads.

#include <cstdint>

namespace platform::speech::diarization::kernels {

struct ConvShape {
    std::int64_t width = 0;    // input, time
    std::int64_t height = 0;   // input, frequency
    std::int64_t channels = 0; // input
    std::int64_t batch = 0;
    std::int64_t outWidth = 0;
    std::int64_t outHeight = 0;
    std::int64_t outChannels = 0;
    int kernelWidth = 1;
    int kernelHeight = 1;
    int stride = 1;
    int padWidth = 0;
    int padHeight = 0;
};

// out[n][o][y][x] = scale[o] · Σ weight[o][c][ky][kx] · in[n][c][y·stride + ky − padH][x·stride + kx − padW]
// + shift[o], plus residual[n][o][y][x] when there is one, then ReLU when asked; positions outside the
// input count as zero. All arrays dense in that order. Thread `ith` of `nth` computes its share.
void convolve(const ConvShape& shape, const float* in, const float* weight, const float* scale, const float* shift,
              const float* residual, bool relu, float* out, int ith, int nth);

// y[r] = bias[r] + Σ_k matrix[k][r] · x[k] for r < rows, k < depth (the matrix stored column by column,
// `rows` values each): the LSTM's hidden step. The sum runs over k in order.
void columnProduct(const float* matrix, const float* x, const float* bias, float* y, std::int64_t rows,
                   std::int64_t depth);

} // namespace platform::speech::diarization::kernels
