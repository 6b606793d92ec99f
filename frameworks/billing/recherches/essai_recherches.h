#pragma once
// Test fixture of the lookups: the real frame with the built siblings bound, the norm's
// tablebin.kob loaded (fixtures/norme), the cursors of every lookup back at 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chargeur_tables.h"
#include "essai_kob.h"
#include "recherches_b2.h"
#include "recherches_chiffrement.h"
#include "recherches_lecteur.h"
#include "support_test.h"
#include "tables_reference.h"

namespace kob::test {

class TablesNorme : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    g_stCurseursLecteur = {};
    g_stCurseursB2 = {};
    g_stCurseursChiffrement = {};
    VersionsPdT v{};
    std::memcpy(v.szVersionKOB, "0812", 5);
    std::memcpy(v.szVersionTables, "0800", 5);
    ASSERT_EQ(usGTChargerTables((thelvane::test::dossier_fixtures() + "/norme").c_str(), &v), 0);
  }
  void TearDown() override {
    usGTSupprTables();
    usGTSupprTabConfigPdt();
  }

  Lie lie_;
};

}  // namespace kob::test
