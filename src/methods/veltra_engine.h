// The classic Veltra engine: edge-adaptive enlargement of 8-bit channels. For every destination pixel
// it blends a Lanczos-3 with a cubic B-spline interpolation by the local edge strength, steepens the
// result inside the soft local minimum..maximum with a raised-cosine S-curve, and optionally adds
// artificial detail (gradient noise scaled by the local texture). A run that reduces horizontally uses
// plain cubic Lagrange instead. After the table set-up everything is integer with 14-bit weights.
// Threads: a run stays on its calling thread; runs on different threads are independent, each owning
// its gradient table (VeltraTables); the stair patterns are built once per process and only read.
// Ownership: the engine borrows the parameter object for the run; the caller owns its VeltraTables.
// Failure: none is reported. A stop (ReadSourceRow or WriteDestRow false, IsAborted true) ends the run
// at once, and so does a parameter set the engine cannot serve (channels outside 1 .. 4, empty or
// unmappable rectangles, planes that cannot be allocated); startRow tells how far it got.
// Determinism: the same parameters and tables give the same rows; the gradient vectors are drawn with
// rand(), so artificial detail differs between runs unless the caller seeds srand first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// What the engine reads and writes through, implemented by the method. Pixels are 32-bit words of up
// to four 8-bit channels, channel k in bits 8k .. 8k + 7.
class VeltraParams {
public:
    VeltraParams() = default;
    virtual ~VeltraParams() = default;
    VeltraParams(const VeltraParams&) = delete;
    VeltraParams& operator=(const VeltraParams&) = delete;

    // The engine asks for window rows x .. x + width - 1 (in source pixels), rows y .. y + height - 1.
    virtual void SetSourceWindow(int x, int y, int width, int height) = 0;
    // Window row `row` into `pixels` (the window's width); false stops the run.
    virtual bool ReadSourceRow(int row, uint32_t* pixels) = 0;
    // Destination row `row` (0-based in the destination rectangle), the rectangle's width; false stops.
    virtual bool WriteDestRow(int row, const uint32_t* pixels) = 0;
    // True stops the run; asked before every destination pixel.
    virtual bool IsAborted() { return false; }

    int channels = 0;
    float sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    int destX = 0, destY = 0, destWidth = 0, destHeight = 0;
    float sensitivity = 0.22f;
    float gradientWeight = 0.7f;
    float laplacianWeight = 0.4f;
    bool antiAliasing = false;
    int artificialDetail = 0;  // 0 switches the detail off
    // The first destination row the run computes; afterwards the rows finished from the top.
    int startRow = 0;
    // Destination pixels done and to do; read by the progress display while the run goes on.
    std::atomic<uint64_t> progressDone{0};
    std::atomic<uint64_t> progressTotal{1};
    // Maintained by WriteDestRow: the last row handed over, as a fraction of the destination height.
    std::atomic<float> rowProgress{0.0f};
};

// Stair-step detection and blend patterns: six families of step lengths 2 .. 7 in four orientations.
struct StairPattern {
    int width = 0;
    int height = 0;
    int anchorX = 0;
    int anchorY = 0;
    std::vector<int32_t> weights;  // row-major
};

struct StairPatternFamily {
    int32_t exactResponse = 0;  // the |response| of a perfect binarised step
    std::vector<StairPattern> detection;
    std::vector<StairPattern> blend;  // in step with detection; weights sum to 512
};

struct StairPatternSet {
    static constexpr int kFamilies = 6;
    StairPatternFamily families[kFamilies];
};

// The shared, never-changing pattern set, built on first use (thread-safe) and kept until exit.
const StairPatternSet& GetStairPatternSet();

// Unit gradient vectors of the artificial detail, 14-bit fixed point.
struct GradientTable {
    static constexpr int kSize = 4051;
    int64_t x[kSize];
    int64_t y[kSize];
};

// What one run needs besides its parameters: its own gradient table and the shared pattern set.
struct VeltraTables {
    GradientTable gradients;
    const StairPatternSet* patterns = nullptr;
};

// Draws a new gradient table with rand() and takes the shared pattern set; null when out of memory.
std::unique_ptr<VeltraTables> CreateVeltraTables();

// The context of one run.
class VeltraEngine {
public:
    static constexpr int kOne = 16384;  // 1.0 in 14-bit fixed point
    static constexpr int kMaxChannels = 4;
    static constexpr int kMargin = 32;  // source pixels kept around every sampled position

    enum Variant { kCubicLagrange = 1, kEdgeAdaptive = 4 };

    VeltraEngine(VeltraParams& params, const VeltraTables& tables);
    ~VeltraEngine();
    VeltraEngine(const VeltraEngine&) = delete;
    VeltraEngine& operator=(const VeltraEngine&) = delete;

    // Computes the destination rows from params.startRow on and updates it; see the header comment.
    void Run(int variant);

    // Phase bits and band size the parameters lead to (also before Run).
    int GetPhaseBits() const { return m_phaseBits; }
    int GetPhaseCount() const { return 1 << m_phaseBits; }
    int GetBandWidth() const { return m_bandWidth; }
    int GetBandHeight() const { return m_bandHeight; }
    // The variant the last Run used (it may replace the one asked for); 0 before.
    int GetUsedVariant() const { return m_usedVariant; }
    // Whether the detail pyramid was allocated.
    bool HasDetailPyramid() const { return !m_detail[0].empty(); }
    // The 14-bit edge weights g, g', l, l' and the radial weight at (dx, dy) in -2 .. 2.
    int64_t GetGradientWeight() const { return m_g; }
    int64_t GetLaplacianWeight() const { return m_l; }
    int64_t GetRadialWeight(int dx, int dy) const { return m_radial[dy + 2][dx + 2]; }

    // Phase count for a run of these rectangles (a power of two, 128 .. 16384).
    static int PhaseBitsFor(float sourceWidth, float sourceHeight, int destWidth, int destHeight);
    // Band width and height for a source rectangle.
    static int BandWidthFor(float sourceWidth);
    static int BandHeightFor(float sourceWidth, float sourceHeight);

    // One octave of gradient noise at 14-bit fixed-point (x, y), for the detail; public for tests.
    int64_t GradientNoise(int64_t x, int64_t y) const;

private:
    struct Plane {
        std::vector<uint32_t> pixels;
        int width = 0;
        int height = 0;
        uint32_t* Row(int r) { return pixels.data() + size_t(r) * size_t(width); }
        const uint32_t* Row(int r) const { return pixels.data() + size_t(r) * size_t(width); }
        bool Allocate(int w, int h);
        bool empty() const { return pixels.empty(); }
    };

    bool Prepare();
    void BuildKernelTables();
    void PrepareBand(int64_t first, int64_t last, int flags);
    void ComputeEdges(int row);
    void AntiAliasRow(int row);
    bool MatchStairPattern(const StairPattern& pattern, int32_t exactResponse, int x, int y, int channel) const;
    int64_t PatternResponse(const StairPattern& pattern, int x, int y, int channel) const;
    void ComputeMinMax(int row);
    void BuildDetailPyramid();
    // products[r * n + c] = (row weight r x column weight c) >> 14, the n x n weights of one sample.
    static void WeightProducts(int n, const int64_t* columnWeights, const int64_t* rowWeights, int32_t* products);
    // n is 4 or 6.
    uint32_t SampleWeighted(const Plane& plane, int64_t firstX, int64_t firstY, int n, const int32_t* products) const;
    uint32_t Variant1(int64_t x, int64_t y) const;
    uint32_t Variant4(int64_t x, int64_t y) const;
    uint32_t BlendByEdge(uint32_t lanczos, uint32_t bspline, uint32_t edge) const;
    uint32_t SteepenInRange(uint32_t value, uint32_t low, uint32_t high, uint32_t edge) const;
    uint32_t AddArtificialDetail(uint32_t pixel, int64_t x, int64_t y) const;
    const Plane& Working() const { return m_antiAliasing ? m_antiAliased : m_source; }
    void ShiftPlane(Plane& plane, int by);

    VeltraParams& m_params;
    const VeltraTables& m_tables;
    int m_channels;
    bool m_antiAliasing;
    int m_detailStrength;
    bool m_usable = false;

    int m_bandWidth = 0;
    int m_bandHeight = 0;
    Plane m_source, m_edge, m_min, m_max, m_antiAliased;
    Plane m_detail[3];

    int m_phaseBits = 0;
    int64_t m_phaseMask = 0;
    std::vector<int64_t> m_bspline;   // 4 per phase
    std::vector<int64_t> m_lagrange;  // 4 per phase
    std::vector<int64_t> m_lanczos;   // 6 per phase
    std::vector<int64_t> m_sCurve;    // phases + 1
    int64_t m_radial[5][5] = {};
    int64_t m_g = 0, m_gDiagonal = 0, m_l = 0, m_lDiagonal = 0;

    int m_usedVariant = 0;
    bool m_bandFilled = false;
    int64_t m_bandOrigin = 0;
    int64_t m_windowX = 0;
    int64_t m_windowY = 0;
    int64_t m_windowRows = 0;
    bool m_aborted = false;
};

// Creates an engine for the parameters and tables, runs the variant and destroys it.
void RunVeltraEngine(VeltraParams& params, int variant, const VeltraTables& tables);
