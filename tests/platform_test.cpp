// What must not depend on the machine: the NaNs of the sample arithmetic and
// file offsets beyond 4 GiB. Run natively and under qemu for the 32-bit,
// ARM and big-endian targets.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "samples/double_ops.h"
#include "sysio/sysio.h"

namespace {

// ------------------------------------------------------------ NaNs

std::uint64_t bitsOf(double x) { return std::bit_cast<std::uint64_t>(x); }
double fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

constexpr double INF = std::numeric_limits<double>::infinity();

enum class Op { add, subtract, divide };

// The operands pass through volatile storage, so that the operation runs on
// this machine rather than in the compiler's exact constant folding.
double apply(Op op, double a, double b) {
    volatile double va = a;
    volatile double vb = b;
    switch (op) {
    case Op::add:
        return addDoubles(va, vb);
    case Op::subtract:
        return subtractDoubles(va, vb);
    case Op::divide:
        return divideDoubles(va, vb);
    }
    std::abort();
}

struct NanCase {
    const char* what;
    Op op;
    double a;
    double b;
    std::uint64_t expected;
};

// A NaN that an operation makes is x86's, whatever this machine makes;
// one that it is given passes on with its sign and payload, made quiet.
TEST(DoubleOps, NaNsAreTheSameOnEveryMachine) {
    const double payloadNan = fromBits(0x7FF8000000000123);
    const double negativeNan = fromBits(0xFFF8000000000456);
    const double signallingNan = fromBits(0x7FF0000000000001);
    const NanCase cases[] = {
        {"inf + -inf", Op::add, INF, -INF, INDEFINITE_NAN_BITS},
        {"-inf + inf", Op::add, -INF, INF, INDEFINITE_NAN_BITS},
        {"inf - inf", Op::subtract, INF, INF, INDEFINITE_NAN_BITS},
        {"-inf - -inf", Op::subtract, -INF, -INF, INDEFINITE_NAN_BITS},
        {"inf / inf", Op::divide, INF, -INF, INDEFINITE_NAN_BITS},
        {"0 / 0", Op::divide, 0.0, 0.0, INDEFINITE_NAN_BITS},
        {"NaN + 1", Op::add, payloadNan, 1.0, 0x7FF8000000000123},
        {"1 - NaN", Op::subtract, 1.0, negativeNan, 0xFFF8000000000456},
        {"inf - NaN", Op::subtract, INF, payloadNan, 0x7FF8000000000123},
        {"NaN / 4", Op::divide, negativeNan, 4.0, 0xFFF8000000000456},
        {"NaN + NaN: the first", Op::add, negativeNan, payloadNan, 0xFFF8000000000456},
        {"the invalid NaN passed on", Op::subtract, fromBits(INDEFINITE_NAN_BITS), 2.5,
         INDEFINITE_NAN_BITS},
        {"signalling NaN - 1", Op::subtract, signallingNan, 1.0, 0x7FF8000000000001},
    };
    for (const NanCase& c : cases) {
        EXPECT_EQ(bitsOf(apply(c.op, c.a, c.b)), c.expected) << c.what;
    }
}

// Everything that is not a NaN is the IEEE double result, rounded once:
// infinities, signed zeros, and quotients that an x87 rounds twice.
TEST(DoubleOps, OtherResultsRoundOnceToDouble) {
    EXPECT_EQ(bitsOf(apply(Op::divide, 1164.0, 1e13)), 0x3DDFFEEBFC8B81B5u);
    EXPECT_EQ(bitsOf(apply(Op::divide, -953837875098.0, 1e15)), 0xBF4F415F3D5779BFu);
    EXPECT_EQ(apply(Op::subtract, 5.0, INF), -INF);
    EXPECT_EQ(apply(Op::add, 1.7976931348623157e308, 1e292), INF);
    EXPECT_EQ(bitsOf(apply(Op::subtract, 0.0, 0.0)), 0u);
    EXPECT_EQ(bitsOf(apply(Op::add, -0.0, -0.0)), 0x8000000000000000u);
}

// ------------------------------------------------------------ offsets

struct TempFile {
    std::filesystem::path path;
    int fd = -1;
    TempFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "movra-platform-XXXXXX").string();
        fd = mkstemp(pattern.data());
        if (fd < 0) std::abort();
        path = pattern;
    }
    ~TempFile() {
        if (fd >= 0) close(fd);
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

// A sparse file of a little over 5 GiB with text at its start and its end:
// a 32-bit offset cannot reach the end, and a 32-bit system without 64-bit
// offsets cannot open the file at all.
TEST(LargeFiles, ReadBeyondFourGiB) {
    constexpr std::uint64_t FAR = (std::uint64_t{5} << 30) + 7;
    TempFile file;
    ASSERT_EQ(pwrite(file.fd, "0 1\n", 4, 0), 4);
    ASSERT_EQ(pwrite(file.fd, "far text", 8, static_cast<off_t>(FAR)), 8) << std::strerror(errno);

    int error = 0;
    const int fd = openReadFile(file.path.c_str(), error);
    ASSERT_GE(fd, 0) << std::strerror(error);
    unsigned char bytes[16] = {};
    EXPECT_EQ(readFileAt(fd, FAR, bytes, sizeof bytes), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), "far text");
    // 4 GiB below it lies the hole, which reads as zero bytes.
    EXPECT_EQ(readFileAt(fd, FAR - (std::uint64_t{1} << 32), bytes, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string(4, '\0'));
    // The sequential reading is not moved by it.
    FileReader reader{fd, 0, 0};
    EXPECT_EQ(readFileBytes(&reader, bytes, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "0 1\n");
    EXPECT_EQ(readFileAt(fd, FAR + 8, bytes, sizeof bytes), 0);
    closeFile(fd);
}

// ------------------------------------------------------------ names

// Windows names are UTF-16 and movra holds them in UTF-8: every name must
// come back as it was given, lone surrogates included (Windows allows them
// in names), or movra would open another file than the one named.
struct NameCase {
    const char* what;
    std::u16string utf16;
    std::string utf8;
};

TEST(Names, EveryUtf16NameComesBackFromItsUtf8) {
    const NameCase cases[] = {
        {"ASCII", u"in.txt", "in.txt"},
        {"Latin-1", u"caf\u00E9.txt", "caf\xC3\xA9.txt"},
        {"Cyrillic", u"\u0416\u0443\u043A.txt", "\xD0\x96\xD1\x83\xD0\xBA.txt"},
        {"CJK", u"\u5730\u9707.txt", "\xE5\x9C\xB0\xE9\x9C\x87.txt"},
        {"emoji, a surrogate pair", u"emoji \U0001F600.txt", "emoji \xF0\x9F\x98\x80.txt"},
        {"fullwidth quote", u"\uFF02", "\xEF\xBC\x82"},
        {"edges of the lengths", u"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"lone high surrogate", std::u16string{0xD800, u'a'},
         "\xED\xA0\x80"
         "a"},
        {"lone low surrogate", std::u16string{0xDC00}, "\xED\xB0\x80"},
        {"surrogates the wrong way round", std::u16string{0xDC00, 0xD83D},
         "\xED\xB0\x80\xED\xA0\xBD"},
        {"high surrogate at the end", std::u16string{u'a', 0xD83D}, "a\xED\xA0\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf16ToUtf8(c.utf16.data(), c.utf16.size()), c.utf8);
        EXPECT_EQ(utf8ToUtf16(c.utf8.data(), c.utf8.size()), c.utf16);
    }
}

// No UTF-16 name gives these bytes; each byte that starts no character is
// one U+FFFD, and the bytes after it are read anew.
TEST(Names, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    const struct {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"stray continuation byte",
         "a\x80"
         "b",
         u"a\uFFFD"
         "b"},
        {"overlong two bytes", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"no lead byte", "\xF5\xFF", u"\uFFFD\uFFFD"},
        {"cut at the end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"cut by a character",
         "\xE2\x82"
         "a\xC3\xA9",
         u"\uFFFD\uFFFD"
         "a\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8ToUtf16(c.utf8.data(), c.utf8.size()), c.utf16);
    }
}

} // namespace
