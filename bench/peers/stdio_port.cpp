// The straightforward stdio port of movra's job, kept as a speed yardstick:
// fscanf("%lf %lf") in both passes, the same window test and mean, the same
// 3,000,000-sample block, and one fprintf per output line. Its lines differ
// from movra's in the exponent digits ("e-03" against "e-003") and may differ
// in the last digit where the C library rounds once and movra twice.
#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned BLOCK_SAMPLES = 3000000;

double timeBlock[BLOCK_SAMPLES];
double ampBlock[BLOCK_SAMPLES];
double ave;

[[noreturn]] void quit(std::FILE* in, std::FILE* out) {
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    std::exit(1);
}

void firstPass(std::FILE* in, double lower, double upper) {
    double readTime = 0.0;
    double readAmp = 0.0;
    unsigned totalSamples = 0;
    unsigned domainSamples = 0;
    double domainSum = 0.0;
    int got = std::fscanf(in, "%lf %lf", &readTime, &readAmp);
    while (got == 1 || got == 2) {
        ++totalSamples;
        if (readTime >= lower && !(readTime > upper)) {
            domainSum += readAmp;
            ++domainSamples;
        }
        got = std::fscanf(in, "%lf %lf", &readTime, &readAmp);
    }
    if (domainSamples == 0) {
        std::printf("\n No samples in limit range. \n");
        quit(in, nullptr);
    }
    ave = domainSum / domainSamples;
    std::printf("\n     total samples= %u \n samples in domain= %u \n  ave= %9.4g \n\n",
                totalSamples, domainSamples, ave);
}

void writeBlock(unsigned count, std::FILE* in, std::FILE* out) {
    for (unsigned i = 0; i < count; ++i) {
        ampBlock[i] -= ave;
        if (std::fprintf(out, "%15.8e %10.5f \n", timeBlock[i], ampBlock[i]) < 0) {
            std::printf("\n write error\n");
            quit(in, out);
        }
        timeBlock[i] = 0.0;
        ampBlock[i] = 0.0;
    }
}

void secondPass(std::FILE* in, std::FILE* out) {
    unsigned blockFill = 0;
    int got = std::fscanf(in, "%lf %lf", &timeBlock[0], &ampBlock[0]);
    while (got == 1 || got == 2) {
        if (++blockFill == BLOCK_SAMPLES) {
            writeBlock(blockFill, in, out);
            blockFill = 0;
        }
        got = std::fscanf(in, "%lf %lf", &timeBlock[blockFill], &ampBlock[blockFill]);
    }
    writeBlock(blockFill, in, out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("usage: %s input lower upper\n", argv[0]);
        return 1;
    }
    const double lower = std::strtod(argv[2], nullptr);
    const double upper = std::strtod(argv[3], nullptr);
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::printf(" Failed to open file: %s \n", argv[1]);
        return 1;
    }
    firstPass(in, lower, upper);
    std::fclose(in);
    in = std::fopen(argv[1], "rb");
    std::FILE* out = in ? std::fopen("a.out", "w") : nullptr;
    if (!out) {
        std::printf(" Failed to open file \n");
        quit(in, nullptr);
    }
    secondPass(in, out);
    quit(in, out);
}
