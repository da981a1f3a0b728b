// The generated power-of-five table, recomputed entry by entry with GMP, so
// that the table cannot drift from the rule its generator states: 5^q =
// (hi * 2^64 + lo) * 2^(log2 - 127), the significand truncated.
#include "numtext/powers.h"

#include <gmp.h>
#include <gtest/gtest.h>

namespace {

// Bits [64 * index, 64 * index + 64) of n.
std::uint64_t limb64(const mpz_t n, int index) {
    mpz_t part;
    mpz_init(part);
    mpz_tdiv_q_2exp(part, n, static_cast<mp_bitcnt_t>(64 * index));
    // 16 bits at a time, whatever the size of GMP's limbs on this machine.
    mpz_t low16;
    mpz_init(low16);
    std::uint64_t value = 0;
    for (int shift = 48; shift >= 0; shift -= 16) {
        mpz_tdiv_q_2exp(low16, part, static_cast<mp_bitcnt_t>(shift));
        mpz_fdiv_r_2exp(low16, low16, 16);
        value = (value << 16) | mpz_get_ui(low16);
    }
    mpz_clear(low16);
    mpz_clear(part);
    return value;
}

TEST(Pow5Table, EveryEntryMatchesItsExactPower) {
    mpz_t power, n;
    mpz_inits(power, n, nullptr);
    for (int q = POW5_MIN_Q; q <= POW5_MAX_Q; ++q) {
        SCOPED_TRACE(q);
        mpz_ui_pow_ui(power, 5, static_cast<unsigned long>(q < 0 ? -q : q));
        const int bits = static_cast<int>(mpz_sizeinbase(power, 2));
        int log2 = 0;
        if (q >= 0) {
            log2 = bits - 1;
            if (log2 <= 127)
                mpz_mul_2exp(n, power, static_cast<mp_bitcnt_t>(127 - log2));
            else
                mpz_tdiv_q_2exp(n, power, static_cast<mp_bitcnt_t>(log2 - 127));
        } else {
            // 2^(log2) <= 5^q < 2^(log2 + 1) with log2 = -bits.
            log2 = -bits;
            mpz_set_ui(n, 1);
            mpz_mul_2exp(n, n, static_cast<mp_bitcnt_t>(127 - log2));
            mpz_tdiv_q(n, n, power);
        }
        const Pow5Entry& entry = pow5Entry(q);
        ASSERT_EQ(entry.log2, log2);
        ASSERT_EQ(entry.hi, limb64(n, 1));
        ASSERT_EQ(entry.lo, limb64(n, 0));
        ASSERT_NE(entry.hi >> 63, 0u);
    }
    mpz_clears(power, n, nullptr);
}

} // namespace
