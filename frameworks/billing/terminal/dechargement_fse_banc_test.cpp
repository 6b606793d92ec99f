// KOB_DechargerFSETLANC on the unloads' rig (banc_dechargement_essai.h), the test norm's
// constant-field rows of function 61 (the first 9 bytes of the invoice's own data, then "NC" in
// the same field) and its business scripts (the output size, the approval control refusing a
// block that starts with "REFUS").
#include "banc_dechargement_essai.h"

#include "allocation_kob.h"
#include "zone_essai.h"

namespace {

using namespace kob::essai_dechargement;
using kob::essai::groupe;
using kob::essai::texte;

using DechargementFSE = BancDechargement;

TEST_F(DechargementFSE, joins_each_invoices_blocks_into_its_group_with_its_constant_fields) {
  ASSERT_TRUE(demarrer("fse_nc.txt"));
  Sortie s;
  ASSERT_EQ(KOB_DechargerFSETLANC(CPS, LECTEUR, CODE, NUMFACT, &s.nb, s.blocs, s.tailles), 0);
  Octets attendu = groupe(75, {texte("FACTURE001ABCDEFGHIJ"), texte("FACTURE00NC")});
  const Octets second = groupe(75, {texte("AUTRE-0002MILIEUFIN"), texte("AUTRE-000NC")});
  attendu.insert(attendu.end(), second.begin(), second.end());
  ASSERT_EQ(s.nb, 1);
  ASSERT_NE(s.blocs[0], nullptr);
  EXPECT_EQ(Octets(s.blocs[0], s.blocs[0] + s.tailles[0]), attendu);
  const std::vector<Octets> attendus = {{0x01, 0x04, 0x00, 0x00, 0x0D, 0x01}, {0x01, 0x04, 0x00, 0x00, 0x0D, 0x02},
                                        {0x01, 0x04, 0x00, 0x00, 0x0D, 0x03}, {0x01, 0x04, 0x00, 0x00, 0x0D, 0x03},
                                        {0x01, 0x04, 0x00, 0x00, 0x0D, 0x03}, {0x01, 0x04, 0x00, 0x02}};
  EXPECT_EQ(messages_dechargement(), attendus);
}

TEST_F(DechargementFSE, refuses_what_it_cannot_take) {
  const Octets demande{0x01, 0x04, 0x00, 0x00, 0x0D, 0x01};
  struct Cas {
    const char* scenario;
    const char* numfact;
    uint16_t attendu;
    std::vector<Octets> messages;
  } const cas[] = {
      {"fse_nc_complement.txt", NUMFACT, 0xF0FF,
       {demande, {0x01, 0x04, 0x00, 0x00, 0x0D, 0x02}, {0x01, 0x04, 0x00, 0x01}}},
      {"fse_nc_homologation.txt", NUMFACT, 11, {demande}},
      {"fse_nc_homologation_longue.txt", NUMFACT, 0xF0FF, {demande}},
      {"fse_nc_vide.txt", NUMFACT, 0, {demande}},
      {"fse_nc.txt", "2345000012", 0xF802, {}},
  };
  for (const Cas& c : cas) {
    ASSERT_TRUE(demarrer(c.scenario));
    Sortie s;
    EXPECT_EQ(KOB_DechargerFSETLANC(CPS, LECTEUR, CODE, c.numfact, &s.nb, s.blocs, s.tailles), c.attendu)
        << c.scenario;
    EXPECT_EQ(s.nb, 0) << c.scenario;
    EXPECT_EQ(s.blocs[0], nullptr) << c.scenario;
    EXPECT_EQ(messages_dechargement(), c.messages) << c.scenario;
  }
}

}  // namespace
