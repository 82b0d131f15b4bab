// The block loop of NeuralNetwork::ForwardBatch, written once over a lane type and compiled once per
// instruction set: neural_network_batch.cpp includes it inside one namespace per set, each with its
// own Lanes (kWidth floats in V, the same bits as unsigned in U, Splat, MulAdd, MinOrSecond,
// TwoToEighths and Transpose8) and BatchPlan declared before. No include guard and no includes of its
// own for that reason.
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
// The multiply-adds of the layers keep the processor's multiply units busy, so the logistic is written
// to need few of them: e^c = 2^(m/8) e^r with m the integer nearest 8c / ln 2, 2^(m/8) from a table of
// eight and an exponent, and |r| <= ln 2 / 16 so short that a cubic gives e^r within 2e-7 (the
// logistic within 5e-8). One constant for ln 2 / 8 is enough: its rounding error grows with |c|, where
// the logistic no longer depends on e^c's low bits. The division runs on a unit of its own.
template <int M>
inline void Sigmoids(V* x)
{
    constexpr float kEightOverLn2 = 11.5415603271f;
    constexpr float kRoundMagic = 12582912.0f;
    constexpr float kLn2OverEight = 0.0866433975f;
    const V one = Splat(1.0f);
    V c[M], t[M], e[M];
    for (int m = 0; m < M; m++)
        c[m] = -Lanes::MinOrSecond(V(U(x[m]) & 0x7fffffffu), Splat(40.0f));
    // Adding 1.5 x 2^23 rounds 8c / ln 2 to an integer and leaves it in the low bits of t: the lowest
    // three pick the table's entry, the ones above make the power of two.
    for (int m = 0; m < M; m++)
        t[m] = Lanes::MulAdd(c[m], Splat(kEightOverLn2), Splat(kRoundMagic));
    for (int m = 0; m < M; m++) {
        const V r = Lanes::MulAdd(t[m] - Splat(kRoundMagic), Splat(-kLn2OverEight), c[m]);
        e[m] = Lanes::MulAdd(Lanes::MulAdd(Lanes::MulAdd(Splat(1.0f / 6.0f), r, Splat(0.5f)), r, one), r, one);
    }
    for (int m = 0; m < M; m++) {
        const U bits = U(t[m]);
        const V power = V(U(Lanes::TwoToEighths(bits)) + ((bits >> 3) << 23));
        c[m] = one / Lanes::MulAdd(e[m], power, one);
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
    // The whole group's chains side by side ran fastest (some 4% over six at a time), although they
    // no longer all fit in registers.
    Sigmoids<G * kVectors>(&activations[0][0]);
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

// Networks of one shape over the same inputs: each block is turned over once, into the first plan's
// scratch, and then run through every network. Vector v's results of plan p start at
// outputs + v * outputStride + p * (the output count).
inline void Evaluate(const BatchPlan* plans, size_t planCount, const float* inputs, size_t inputStride, size_t count,
                     float* outputs, size_t outputStride)
{
    const BatchPlan& shape = plans[0];
    const size_t inputCount = size_t(shape.sizes[0]);
    const size_t outputCount = size_t(shape.sizes[shape.layerCount - 1]);
    float* const block = shape.scratch[0];
    for (size_t first = 0; first < count; first += kBlock) {
        const size_t lanes = count - first < kBlock ? count - first : kBlock;
        if (lanes == kBlock) {
            // Tiles of 8 vectors by 8 values turned over at once, then the values left over one by one.
            for (size_t l0 = 0; l0 < kBlock; l0 += 8) {
                const float* source = inputs + (first + l0) * inputStride;
                size_t k = 0;
                for (; k + 8 <= inputCount; k += 8)
                    Lanes::Transpose8(source + k, inputStride, block + k * kBlock + l0, kBlock);
                for (; k < inputCount; k++)
                    for (size_t l = 0; l < 8; l++)
                        block[k * kBlock + l0 + l] = source[l * inputStride + k];
            }
        } else {
            // The last block's missing vectors are zeros, which only their own lanes ever see.
            for (size_t l = 0; l < kBlock; l++) {
                const float* source = l < lanes ? inputs + (first + l) * inputStride : nullptr;
                for (size_t k = 0; k < inputCount; k++)
                    block[k * kBlock + l] = source ? source[k] : 0.0f;
            }
        }
        for (size_t p = 0; p < planCount; p++) {
            const BatchPlan& plan = plans[p];
            // The layers take turns between the other two blocks; the inputs stay for the next plan.
            const float* in = block;
            for (int32_t i = 1; i < plan.layerCount; i++) {
                float* out = shape.scratch[1 + ((i - 1) & 1)];
                Layer(in, out, plan.weights + plan.offsets[i], size_t(plan.sizes[i - 1]), size_t(plan.sizes[i]));
                in = out;
            }
            for (size_t l = 0; l < lanes; l++) {
                float* target = outputs + (first + l) * outputStride + p * outputCount;
                for (size_t j = 0; j < outputCount; j++)
                    target[j] = in[j * kBlock + l];
            }
        }
    }
}
