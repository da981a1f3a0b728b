// Seeded generator of accelerogram-like inputs: samples every 0.005 s, the
// amplitude a sum of decaying sinusoids per 40 s event, plus noise and a
// constant offset. The same seed gives the same bytes on every machine with
// the same C++ library, which keeps the benchmark inputs comparable.
//
//   gen_records fixed|sci RECORDS SEED OUTPUT
//
// fixed: "12.345  -0.001234"   sci: "1.2345000e+01 -1.234567e-03"
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Each event spans EVENT_SAMPLES × TIME_STEP = 8000 × 0.005 = 40 s of samples before the next one
// is drawn.
constexpr double TIME_STEP = 0.005;
constexpr long EVENT_SAMPLES = 8000;
constexpr int WAVES = 3;
constexpr double PI = 3.14159265358979323846;

// This is the one generator state behind every draw, and main seeds it from the SEED argument. The
// offset is drawn first and then each event in turn, so this order of draws fixes the output
// bytes.
std::uint64_t rngState;

// splitmix64: tiny, seedable and identical everywhere, unlike the standard
// distributions whose output is left to each library.
std::uint64_t nextRandom() {
    std::uint64_t z = (rngState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits of a draw and scales them by 2^-53. The result is a multiple of 2^-53 in
// [0, 1), and every such value is exact in a double.
double uniform01() { return static_cast<double>(nextRandom() >> 11) * 0x1.0p-53; }
double uniform(double lo, double hi) { return lo + (hi - lo) * uniform01(); }

double gaussian() {
    // 1 - uniform01() lies in (0, 1], so the log below never sees zero. The cosine branch of the
    // Box–Muller pair gives one standard normal value per two draws.
    const double u = 1.0 - uniform01();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * PI * uniform01());
}

struct Wave {
    double amplitude, decay, frequency, phase;
};

struct Event {
    double scale;
    Wave waves[WAVES];
};

Event newEvent() {
    Event e{};
    // The exponent is uniform on [-3, 2.5), so event sizes spread evenly on a log scale from 0.001
    // up to just under 10^2.5 ≈ 316.
    e.scale = std::pow(10.0, uniform(-3.0, 2.5));
    for (Wave& w : e.waves) {
        // A further draw picks the sign, so each wave starts upward or downward with equal odds.
        w.amplitude = uniform(0.2, 1.0) * (uniform01() < 0.5 ? -1.0 : 1.0);
        w.decay = uniform(2.0, 12.0);
        w.frequency = uniform(0.3, 12.0);
        w.phase = uniform(0.0, 2.0 * PI);
    }
    return e;
}

double amplitudeAt(const Event& e, double t, double offset) {
    double sum = 0.0;
    for (const Wave& w : e.waves)
        sum +=
            w.amplitude * std::exp(-t / w.decay) * std::sin(2.0 * PI * w.frequency * t + w.phase);
    // The noise is scaled by e.scale together with the waves, so it stays about 1e-3 of the
    // event's size. The offset is added outside the scale, so it is the same for every event.
    return offset + e.scale * (sum + 1e-3 * gaussian());
}

char* putNumber(char* at, double x, std::chars_format form, int precision) {
    return std::to_chars(at, at + 64, x, form, precision).ptr;
}

char* putRecord(char* at, bool scientific, double t, double a) {
    if (scientific) {
        at = putNumber(at, t, std::chars_format::scientific, 7);
        *at++ = ' ';
        at = putNumber(at, a, std::chars_format::scientific, 6);
    } else {
        at = putNumber(at, t, std::chars_format::fixed, 3);
        *at++ = ' ';
        *at++ = ' ';
        at = putNumber(at, a, std::chars_format::fixed, 6);
    }
    *at++ = '\n';
    return at;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[1], "fixed") != 0 && std::strcmp(argv[1], "sci") != 0)) {
        std::fprintf(stderr, "usage: gen_records fixed|sci RECORDS SEED OUTPUT\n");
        return 2;
    }
    const bool scientific = std::strcmp(argv[1], "sci") == 0;
    // A count of zero or a negative count, including text that atol cannot read, skips the loop
    // and leaves an empty file.
    const long records = std::atol(argv[2]);
    rngState = std::strtoull(argv[3], nullptr, 10);
    std::FILE* out = std::fopen(argv[4], "wb");
    if (!out) {
        std::perror(argv[4]);
        return 1;
    }
    const double offset = uniform(-0.05, 0.05);
    std::vector<char> chunk(1 << 20);
    char* at = chunk.data();
    Event event = newEvent();
    for (long i = 0; i < records; ++i) {
        // At i = 8000 a fresh event starts and local time drops back to 0.000. The printed time
        // runs on as 40.000, 40.005 and so on.
        if (i % EVENT_SAMPLES == 0 && i != 0) event = newEvent();
        const double local = static_cast<double>(i % EVENT_SAMPLES) * TIME_STEP;
        at = putRecord(at, scientific, static_cast<double>(i) * TIME_STEP,
                       amplitudeAt(event, local, offset));
        // The buffer is flushed once fewer than 128 bytes remain, which leaves room for the next
        // record. It is reused from the start after each flush.
        if (at > chunk.data() + chunk.size() - 128) {
            std::fwrite(chunk.data(), 1, static_cast<std::size_t>(at - chunk.data()), out);
            at = chunk.data();
        }
    }
    std::fwrite(chunk.data(), 1, static_cast<std::size_t>(at - chunk.data()), out);
    if (std::fclose(out) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
