// The guard of a module's entry points: what a request's work throws comes back as a status.
#include "cadre_module.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "statuts_tarif.h"

namespace thelvane::tarif {
namespace {

TEST(SansException, turns_what_the_work_throws_into_the_module_statuses) {
  EXPECT_EQ(sans_exception([] { return uint16_t{0x1234}; }, 0xDFE2), 0x1234);
  EXPECT_EQ(sans_exception([]() -> uint16_t { throw std::bad_alloc(); }, 0xDFE2),
            ZUV_ERR_MEMOIRE);
  EXPECT_EQ(sans_exception([]() -> uint16_t { throw std::length_error("x"); }, 0xDFE5), 0xDFE5);
}

}  // namespace
}  // namespace thelvane::tarif
