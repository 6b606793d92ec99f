/*
 * Checks the allocator's global counters against malloc_usable_size of the blocks held, through
 * growth, shrinking and release, using counts taken within each test because the counters are
 * shared by the whole process.
 */
#include "allocation.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <vector>

namespace {

uint64_t tailles(const std::vector<void*>& blocs) {
  uint64_t somme = 0;
  for (void* b : blocs) somme += malloc_usable_size(b);
  return somme;
}

// The counter always equals what the live blocks really hold, whatever resizes them.
TEST(Allocation, counter_is_the_sum_of_live_usable_sizes_through_growth) {
  const uint64_t base = ulMemAllouee;
  std::vector<void*> blocs;
  for (size_t t : {1u, 24u, 100u, 4000u}) {
    blocs.push_back(MC_Allouer(t));
    ASSERT_NE(blocs.back(), nullptr);
    std::memset(blocs.back(), 0x5A, t);
  }
  EXPECT_EQ(ulMemAllouee - base, tailles(blocs));

  for (size_t i = 0; i < blocs.size(); ++i) {
    // The new sizes run from 10000 to 40000 bytes, all above the first requests of 1 to 4000.
    void* plus = MC_Reallouer(blocs[i], 10000 * (i + 1));
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(plus)[0], 0x5A) << "content kept";
    blocs[i] = plus;
    EXPECT_EQ(ulMemAllouee - base, tailles(blocs)) << "after growing block " << i;
    EXPECT_GE(ulMaxAlloue, ulMemAllouee);
  }
  // The block may keep more than 8 usable bytes, so the check uses the measured sum, not the
  // request.
  void* moins = MC_Reallouer(blocs[0], 8);
  ASSERT_NE(moins, nullptr);
  blocs[0] = moins;
  EXPECT_EQ(ulMemAllouee - base, tailles(blocs));

  for (void* b : blocs) MC_Liberer(b);
  EXPECT_EQ(ulMemAllouee, base);
}

TEST(Allocation, reallocating_null_allocates_and_zero_keeps_a_live_block) {
  const uint64_t base = ulMemAllouee;
  void* b = MC_Reallouer(nullptr, 64);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ulMemAllouee - base, malloc_usable_size(b));
  // MC_Reallouer turns 0 into 1, so b stays a counted block that must still be freed.
  b = MC_Reallouer(b, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ulMemAllouee - base, malloc_usable_size(b));
  MC_Liberer(b);
  MC_Liberer(nullptr);
  EXPECT_EQ(ulMemAllouee, base);
}

TEST(Allocation, peak_follows_the_highest_count) {
  void* b = MC_Allouer(1 << 20);
  ASSERT_NE(b, nullptr);
  const uint64_t haut = ulMemAllouee;
  MC_Liberer(b);
  // An earlier test may have set a higher peak, hence no test for equality.
  EXPECT_GE(ulMaxAlloue, haut);
  EXPECT_LT(ulMemAllouee, haut);
}

}  // namespace
