// The block loop of NeuralNetwork::ForwardBatch, written once over a lane type and compiled once per
// instruction set: neural_network_batch.cpp includes it inside one namespace per set, each with its
// own Lanes (kWidth floats in V, the same bits as unsigned in U, Splat, MulAdd, MinOrSecond and
// Transpose8) and BatchPlan declared before. No include guard and no includes of its own for that reason.
//
// A block holds kBlock vectors side by side: for each neuron, one value per vector. Every operation
// treats the lanes alike and none mixes them, which is what makes a vector's result independent of
// the lane and the block it lands in.

constexpr int kVectors = 2;
constexpr size_t kBlock = size_t(kVectors) * Lanes::kWidth;
// Neurons summed at once: kGroup x kVectors independent sums hide the latency of the multiply-adds
// and leave registers for one input row and one weight.
constexpr int kGroup = 6;

using V = Lanes::V;
using U = Lanes::U;

inline V Splat(float x)
{
    return Lanes::Splat(x);
}

// The logistic as the shared table computes it: of |x|, then mirrored for negative x, so the two agree
// in symmetry; the exact value, which the interpolated table follows within 1e-8. Beyond the table's
// range (and for NaN) the table gives exactly 1, and so does the float logistic of the range's end
// (from |x| = 17 on, 1 + e^-|x| rounds to 1), so |x| is cut off there.
// M values at once, each step for all of them before the next: one logistic is a long chain of
// dependent steps, and side by side the processor can run several chains together.
template <int M>
inline void Sigmoids(V* x)
{
    constexpr float kLog2e = 1.44269504088896341f;
    constexpr float kRoundMagic = 12582912.0f;
    constexpr float kLn2High = 0.693359375f;
    constexpr float kLn2Low = -2.12194440e-4f;
    const V one = Splat(1.0f);
    V c[M], t[M], r[M];
    for (int m = 0; m < M; m++)
        c[m] = -Lanes::MinOrSecond(V(U(x[m]) & 0x7fffffffu), Splat(40.0f));
    // e^c = 2^n e^r, n the integer nearest c / ln 2 and |r| <= ln 2 / 2. Adding 1.5 x 2^23 rounds
    // c / ln 2 to an integer and leaves n in the low bits of t, which then make 2^n's exponent.
    for (int m = 0; m < M; m++)
        t[m] = Lanes::MulAdd(c[m], Splat(kLog2e), Splat(kRoundMagic));
    for (int m = 0; m < M; m++) {
        const V n = t[m] - Splat(kRoundMagic);
        r[m] = Lanes::MulAdd(n, Splat(-kLn2Low), Lanes::MulAdd(n, Splat(-kLn2High), c[m]));
    }
    // e^r - 1 - r on |r| <= ln 2 / 2 by a minimax fit good to a unit in the last place, its terms
    // paired so that fewer steps wait on each other.
    for (int m = 0; m < M; m++) {
        const V r2 = r[m] * r[m];
        const V low = Lanes::MulAdd(Splat(1.6666665459e-1f), r[m], Splat(5.0000001201e-1f));
        const V middle = Lanes::MulAdd(Splat(8.3334519073e-3f), r[m], Splat(4.1665795894e-2f));
        const V high = Lanes::MulAdd(Splat(1.9875691500e-4f), r[m], Splat(1.3981999507e-3f));
        const V p = Lanes::MulAdd(Lanes::MulAdd(high, r2, middle), r2, low);
        const V er = Lanes::MulAdd(p, r2, r[m]) + one;
        const V twoToN = V((U(t[m]) << 23) + 0x3f800000u);
        c[m] = one / Lanes::MulAdd(er, twoToN, one);
    }
    for (int m = 0; m < M; m++)
        x[m] = x[m] < Splat(0.0f) ? one - c[m] : c[m];
}

// G neurons from neuron j on, over one block: each sum runs over the inputs in order, as Forward's do.
template <int G>
inline void NeuronGroup(const float* in, float* out, const float* weights, const float* biases, size_t inputs,
                        size_t neurons, size_t j)
{
    // The first products start the sums, which costs less than clearing them first.
    V sum[G][kVectors];
    for (int g = 0; g < G; g++) {
        const V wg = Splat(inputs ? weights[j + size_t(g)] : 0.0f);
        for (int n = 0; n < kVectors; n++)
            sum[g][n] = inputs ? reinterpret_cast<const V*>(in)[n] * wg : wg;
    }
    for (size_t k = 1; k < inputs; k++) {
        const V* x = reinterpret_cast<const V*>(in + k * kBlock);
        const float* w = weights + k * neurons + j;
        for (int g = 0; g < G; g++) {
            const V wg = Splat(w[g]);
            for (int n = 0; n < kVectors; n++)
                sum[g][n] = Lanes::MulAdd(x[n], wg, sum[g][n]);
        }
    }
    V activations[G][kVectors];
    for (int g = 0; g < G; g++)
        for (int n = 0; n < kVectors; n++)
            activations[g][n] = Splat(biases[j + size_t(g)]) + sum[g][n];
    // Six chains side by side ran fastest; more run out of registers.
    constexpr int kChunk = (G * kVectors) % 6 == 0 ? 6 : G * kVectors;
    for (int m = 0; m < G * kVectors; m += kChunk)
        Sigmoids<kChunk>(&activations[0][0] + m);
    for (int g = 0; g < G; g++) {
        V* y = reinterpret_cast<V*>(out + (j + size_t(g)) * kBlock);
        for (int n = 0; n < kVectors; n++)
            y[n] = activations[g][n];
    }
}

inline void Layer(const float* in, float* out, const float* weights, size_t inputs, size_t neurons)
{
    const float* biases = weights + inputs * neurons;
    size_t j = 0;
    for (; j + kGroup <= neurons; j += kGroup)
        NeuronGroup<kGroup>(in, out, weights, biases, inputs, neurons, j);
    for (; j < neurons; j++)
        NeuronGroup<1>(in, out, weights, biases, inputs, neurons, j);
}

inline void Evaluate(const BatchPlan& plan, const float* inputs, size_t inputStride, size_t count, float* outputs)
{
    const size_t inputCount = size_t(plan.sizes[0]);
    const size_t outputCount = size_t(plan.sizes[plan.layerCount - 1]);
    for (size_t first = 0; first < count; first += kBlock) {
        const size_t lanes = count - first < kBlock ? count - first : kBlock;
        float* in = plan.scratch[0];
        float* out = plan.scratch[1];
        if (lanes == kBlock) {
            // Tiles of 8 vectors by 8 values turned over at once, then the values left over one by one.
            for (size_t l0 = 0; l0 < kBlock; l0 += 8) {
                const float* source = inputs + (first + l0) * inputStride;
                size_t k = 0;
                for (; k + 8 <= inputCount; k += 8)
                    Lanes::Transpose8(source + k, inputStride, in + k * kBlock + l0, kBlock);
                for (; k < inputCount; k++)
                    for (size_t l = 0; l < 8; l++)
                        in[k * kBlock + l0 + l] = source[l * inputStride + k];
            }
        } else {
            // The last block's missing vectors are zeros, which only their own lanes ever see.
            for (size_t l = 0; l < kBlock; l++) {
                const float* source = l < lanes ? inputs + (first + l) * inputStride : nullptr;
                for (size_t k = 0; k < inputCount; k++)
                    in[k * kBlock + l] = source ? source[k] : 0.0f;
            }
        }
        for (int32_t i = 1; i < plan.layerCount; i++) {
            Layer(in, out, plan.weights + plan.offsets[i], size_t(plan.sizes[i - 1]), size_t(plan.sizes[i]));
            float* swap = in;
            in = out;
            out = swap;
        }
        for (size_t l = 0; l < lanes; l++) {
            float* target = outputs + (first + l) * outputCount;
            for (size_t j = 0; j < outputCount; j++)
                target[j] = in[j * kBlock + l];
        }
    }
}
