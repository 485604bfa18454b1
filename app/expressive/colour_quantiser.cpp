/*
 * Learns a small palette from an image and finds the palette entry closest to a colour.
 * neuralPalette feeds sampled pixels to a Network one by one: contest picks a neuron, which is
 * pulled towards the pixel, and its neighbours follow by a smaller share. The learning rate and
 * the radius shrink as training goes on, so early samples arrange the network and late ones refine
 * it. All of this is integer arithmetic, so the order of shifts and divisions affects the result.
 */
#include "app/expressive/colour_quantiser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace velkani {

namespace {

// Fixed-point scales of the network: colours carry 4 extra bits, frequencies
// and biases 16, the learning rate 10 and the neighbourhood 8.
constexpr int kNetBiasShift = 4;
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
// The frequency a win adds, 65536 >> 10 = 64; the matching bias charge below is 65536.
constexpr int kBeta = kIntBias >> kBetaShift;
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDecrease = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
constexpr int kCycles = 100;
constexpr int kSampleFactor = 10;
// Steps through the pixels by a prime that does not divide their number,
// so the sample visits the whole picture.
constexpr std::array<int, 4> kPrimes { 499, 491, 487, 503 };

// The state of training: neuron channels on a scale of 16 per colour step, with a bias and a win
// frequency for each neuron. The three vectors share one index and length.
struct Network {
    explicit Network(int size) : neurons(size_t(size)), bias(size_t(size)), freq(size_t(size))
    {
        for (int i = 0; i < size; ++i) {
            // Spreads the neurons evenly over the greys: with 16 neurons, neuron 1 starts at 4096
            // / 16 = 256, which is grey 16.
            const int v = (i << (kNetBiasShift + 8)) / size;
            neurons[size_t(i)] = { v, v, v };
            // Equal shares that add up to about 65536.
            freq[size_t(i)] = kIntBias / size;
        }
    }

    int size() const { return int(neurons.size()); }

    // The neuron that learns the colour: the nearest after the bias against
    // neurons that win often; also updates every neuron's frequency.
    int contest(const std::array<int, 3>& c)
    {
        int bestDistance = INT_MAX;
        int bestBiased = INT_MAX;
        int best = 0;
        int bestBiasedAt = 0;
        for (size_t i = 0; i < neurons.size(); ++i) {
            const int d
                = std::abs(neurons[i][0] - c[0]) + std::abs(neurons[i][1] - c[1]) + std::abs(neurons[i][2] - c[2]);
            if (d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
            // The shift by 12 brings the bias to the colour scale: a bias of -65536 adds 16 to the
            // distance, one step of an 8-bit channel.
            const int biased = d - (bias[i] >> (kIntBiasShift - kNetBiasShift));
            if (biased < bestBiased) {
                bestBiased = biased;
                bestBiasedAt = int(i);
            }
            // Each neuron's frequency decays and its bias grows in return, so idle neurons become
            // easier to pick. A frequency of 4096 loses 4 and the bias gains 4096.
            const int betaFreq = freq[i] >> kBetaShift;
            freq[i] -= betaFreq;
            bias[i] += betaFreq << kGammaShift;
        }
        // The charge goes to the truly nearest neuron, though the one returned to learn may be
        // another.
        freq[size_t(best)] += kBeta;
        bias[size_t(best)] -= kBetaGamma;
        return bestBiasedAt;
    }

    void moveSingle(int alpha, int i, const std::array<int, 3>& c)
    {
        // Moves by alpha / 1024 of the difference, so at the initial alpha the neuron lands on the
        // colour.
        for (size_t k = 0; k < 3; ++k)
            neurons[size_t(i)][k] -= (alpha * (neurons[size_t(i)][k] - c[k])) / kInitAlpha;
    }

    void moveNeighbours(int rad, const std::vector<int>& radPower, int i, const std::array<int, 3>& c)
    {
        // Both bounds are exclusive and stay within the network: for i = 0 and rad = 3 only
        // neurons 1 and 2 move.
        const int lo = std::max(i - rad, -1);
        const int hi = std::min(i + rad, size());
        int j = i + 1;
        int k = i - 1;
        size_t m = 1;
        while (j < hi || k > lo) {
            // m is the distance from the winner, and one power serves both sides. It stays below
            // rad because of the exclusive bounds.
            const int a = radPower[m++];
            if (j < hi) {
                for (size_t ch = 0; ch < 3; ++ch)
                    neurons[size_t(j)][ch] -= (a * (neurons[size_t(j)][ch] - c[ch])) / kAlphaRadBias;
                ++j;
            }
            if (k > lo) {
                for (size_t ch = 0; ch < 3; ++ch)
                    neurons[size_t(k)][ch] -= (a * (neurons[size_t(k)][ch] - c[ch])) / kAlphaRadBias;
                --k;
            }
        }
    }

    std::vector<std::array<int, 3>> neurons;
    std::vector<int> bias;
    std::vector<int> freq;
};

// Pull by distance from the winner, falling off with the square. For rad 4 and alpha 1024 the
// entries 1 to 3 are 245760, 196608 and 114688. A rad of 0 skips the loop and so the division by
// zero.
std::vector<int> radiusPowers(int rad, int alpha)
{
    std::vector<int> powers(size_t(rad) + 1, 0);
    for (int i = 0; i < rad; ++i)
        powers[size_t(i)] = alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
    return powers;
}

} // namespace

std::vector<QRgb> neuralPalette(const QImage& rgb, int colours)
{
    const int size = std::max(colours, 1);
    Network net(size);
    const qint64 pixels = qint64(rgb.width()) * rgb.height();
    if (pixels > 0) {
        // Images under 503 pixels are used whole, larger ones at one pixel in ten.
        const int sampleFactor = pixels * 3 < 3 * kPrimes[3] ? 1 : kSampleFactor;
        const int alphaDecrease = 30 + (sampleFactor - 1) / 3;
        const qint64 samples = std::max<qint64>(pixels / sampleFactor, 1);
        // Samples between two decay steps: 10000 pixels give 1000 samples and a delta of 10. The
        // minimum of 1 keeps the modulo below valid.
        const qint64 delta = std::max<qint64>(samples / kCycles, 1);
        int alpha = kInitAlpha;
        // 256 colours start with a reach of 32. Below 16 colours the reach is 0 and only the
        // winner learns.
        int radius = (size >> 3) * kRadiusBias;
        int rad = radius >> kRadiusBiasShift;
        if (rad <= 1)
            rad = 0;
        std::vector<int> radPower = radiusPowers(rad, alpha);
        qint64 step = kPrimes[3];
        for (const int prime : kPrimes)
            if (pixels % prime != 0) {
                step = prime;
                break;
            }
        qint64 at = 0;
        for (qint64 i = 1; i <= samples; ++i) {
            // Going through the scan line respects row padding; three bytes per pixel requires
            // RGB888 input.
            const uchar* p = rgb.constScanLine(int(at / rgb.width())) + (at % rgb.width()) * 3;
            const std::array<int, 3> c { p[0] << kNetBiasShift, p[1] << kNetBiasShift, p[2] << kNetBiasShift };
            const int winner = net.contest(c);
            net.moveSingle(alpha, winner, c);
            if (rad > 0)
                net.moveNeighbours(rad, radPower, winner, c);
            at = (at + step) % pixels;
            if (i % delta == 0) {
                // With a divisor of 33, alpha goes from 1024 to 993 in the first step.
                alpha -= alpha / alphaDecrease;
                radius -= radius / kRadiusDecrease;
                rad = radius >> kRadiusBiasShift;
                if (rad <= 1)
                    rad = 0;
                // The table depends on both values just changed, so it must be rebuilt before the
                // next sample.
                radPower = radiusPowers(rad, alpha);
            }
        }
    }
    std::vector<QRgb> palette;
    // Without pixels the neurons are still the starting greys. Equal entries are not merged.
    for (const auto& n : net.neurons) {
        // Adding 8 before the shift rounds to the nearest step: 24 becomes 2, 23 becomes 1.
        const auto channel
            = [](int v) { return std::clamp((v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255); };
        palette.push_back(qRgb(channel(n[0]), channel(n[1]), channel(n[2])));
    }
    return palette;
}

QRgb nearestColour(const std::vector<QRgb>& palette, int red, int green, int blue)
{
    // The palette must not be empty.
    QRgb best = palette.front();
    int bestDistance = INT_MAX;
    for (const QRgb c : palette) {
        const int dr = qRed(c) - red;
        const int dg = qGreen(c) - green;
        const int db = qBlue(c) - blue;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

} // namespace velkani
