// A small fixed-size unsigned big integer for the exact slow paths of reading
// and printing: set, multiply by small numbers and powers of five, shift,
// compare. It lives on the stack; nothing is allocated.
#pragma once

#include <cassert>
#include <cstdint>

#include "numtext/uint128.h"

namespace bigint {

// 2,560 bits: the widest comparison (a 25-digit significand against a
// midpoint times 5^350, or a value near 2^1024) needs about 1,100.
constexpr int LIMBS = 40;

struct Big {
    int size; // limbs in use, least significant first; limb[size - 1] != 0
    std::uint64_t limb[LIMBS];
};

inline void bigSet(Big& b, Uint128 v) {
    b.limb[0] = v.low;
    b.limb[1] = v.high;
    b.size = v.high != 0 ? 2 : (v.low != 0 ? 1 : 0);
}

inline void bigSet(Big& b, std::uint64_t v) { bigSet(b, Uint128{0, v}); }

inline void bigMulSmall(Big& b, std::uint64_t m) {
    std::uint64_t carry = 0;
    for (int i = 0; i < b.size; ++i) {
        const Uint128 p = add64(multiply64(b.limb[i], m), carry);
        b.limb[i] = p.low;
        carry = p.high;
    }
    if (carry != 0) {
        assert(b.size < LIMBS);
        b.limb[b.size++] = carry;
    }
}

inline void bigMulPow5(Big& b, int k) {
    constexpr std::uint64_t FIVE_27 = 7450580596923828125u;
    for (; k >= 27; k -= 27)
        bigMulSmall(b, FIVE_27);
    std::uint64_t rest = 1;
    for (; k > 0; --k)
        rest *= 5;
    bigMulSmall(b, rest);
}

inline void bigShiftLeft(Big& b, int bits) {
    if (b.size == 0 || bits <= 0) return;
    int words = bits / 64;
    int rest = bits % 64;
    int newSize = b.size + words + 1;
    assert(newSize <= LIMBS);
    for (int i = newSize - 1; i >= 0; --i) {
        int j = i - words;
        std::uint64_t high = (j >= 0 && j < b.size) ? b.limb[j] << rest : 0;
        std::uint64_t low =
            (rest != 0 && j - 1 >= 0 && j - 1 < b.size) ? b.limb[j - 1] >> (64 - rest) : 0;
        b.limb[i] = high | low;
    }
    b.size = newSize;
    while (b.size > 0 && b.limb[b.size - 1] == 0)
        --b.size;
}

inline int bigCompare(const Big& a, const Big& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (int i = a.size - 1; i >= 0; --i) {
        if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i] ? -1 : 1;
    }
    return 0;
}

} // namespace bigint
