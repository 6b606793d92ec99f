#include "tarification_complementaire.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tarif_essai_test.h"

namespace {

using thelvane::test::GroupeEssai;

class TarificationComplementaireTest : public essai_zuv::EssaiZUV {};

// The front's calls through the double: each zone handed out (request, answer) is given back once,
// and a call without the front makes none.
TEST_F(TarificationComplementaireTest, FrontCallsGiveEveryZoneBackOnce) {
  repondre_zuv("Tarification", 0, {{3750, {"10001", "vu"}}});
  sans_reponse_zuv("Assistance", 0x0301);
  ZoneRequeteZUV requete;
  ASSERT_EQ(FrontZUV_Allouer(100, requete), 0);
  ASSERT_NE(requete.donnees, nullptr);
  EXPECT_EQ(requete.capacite, 100u);
  requete.utilise = 3;
  std::memcpy(requete.donnees, "\x0d\xac\x00", 3);
  ZoneRequeteZUV reponse;
  EXPECT_EQ(FrontZUV_Tarification('P', requete, reponse), 0);
  ASSERT_NE(reponse.donnees, nullptr);
  EXPECT_EQ(decoder(std::string(reinterpret_cast<char*>(reponse.donnees), reponse.utilise)),
            "3750|10001|vu");
  ZoneRequeteZUV assistance;
  EXPECT_EQ(FrontZUV_Assistance('E', 3, requete, assistance), 0x0301);
  EXPECT_EQ(assistance.donnees, nullptr);
  EXPECT_EQ(zones_en_cours_zuv(), 2);
  FrontZUV_Liberer(reponse);
  FrontZUV_Liberer(reponse);  // emptied: nothing given back twice
  FrontZUV_Liberer(requete);
  EXPECT_EQ(zones_en_cours_zuv(), 0);
  EXPECT_EQ(liberations_inconnues_zuv(), 0);
  ASSERT_EQ(nombre_appels_zuv(), 2);
  const essai_zuv::AppelZUV a = appel_zuv(1, false);
  EXPECT_EQ(a.fonction, "Assistance");
  EXPECT_EQ(a.motif, 'E');
  EXPECT_EQ(a.selection, 3);
  EXPECT_EQ(a.octets, std::string("\x0d\xac\x00", 3));

  echec_allocation(3, 0x0302);  // the request and the answer were the first two
  ZoneRequeteZUV refusee;
  EXPECT_EQ(FrontZUV_Allouer(10, refusee), 0x0302);
  EXPECT_EQ(refusee.donnees, nullptr);
  Terminer_ZUV();
  EXPECT_EQ(FrontZUV_Charge(), 0);
  EXPECT_EQ(FrontZUV_Allouer(10, refusee), kStatutZUVAbsent);
  EXPECT_EQ(FrontZUV_Tarification('P', requete, reponse), kStatutZUVAbsent);
  EXPECT_EQ(nombre_appels_zuv(), 2);
}

}  // namespace
