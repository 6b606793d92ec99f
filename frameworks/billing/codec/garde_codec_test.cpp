// Every operation of the codec first asks the sibling guard: with the siblings unbound it hands
// back the guard's code unchanged and touches nothing (no zone byte, no output, no trace line).
#include <gtest/gtest.h>

#include <functional>

#include "cadre_essai.h"
#include "codec_zone.h"
#include "zone_essai.h"

namespace {

using namespace kob::essai;
using kob::PositionZData;
using kob::Statut;

// An error code handed to the guard and expected back from each call that returns a status.
constexpr Statut GARDE = kob::KOB_ERR_LIAISON_COMMUN;

TEST(GardeCodec, every_operation_returns_the_guard_code_and_touches_nothing) {
  // The group takes 14 bytes: id, length 0B, then fields of 6 and 5 bytes. Eight zero bytes follow
  // it, so the writing calls have room and a stray write there would be seen.
  const Octets o = groupe(1, {texte("00042"), texte("AB  ")});
  ZoneEssai z = ZoneEssai::decoupee(o, {o.size() + 8});
  const kob::ZData zd = z.zdata();
  // These are real places in the group, with p on the coded length of field 1, so a call that got
  // past the guard would have something to work on.
  PositionZData p{3, 0}, q{5, 0}, r{2, 0};
  // Outputs start at 9 rather than 0, so that even a result reset to zero would be noticed.
  uint64_t l = 9, index = 0, v64 = 9, offset = 1;
  uint16_t v16 = 9, bloc = 0, lg16 = 5;
  uint8_t n8 = 4, octets[8] = {};
  uint8_t* segment = nullptr;
  char texte_[16] = "12345";
  const uint8_t donnees[4] = {'a', 'b', 'c', 'd'};

  // The calls are only stored here, with their variables captured by reference, and run after the
  // guard has been set. The name is printed when a check fails, to tell which operation answered
  // differently.
  const std::pair<const char*, std::function<Statut()>> statuts[] = {
      {"avance", [&] { return usMANAvanceDansZone(zd, &p, 1); }},
      {"recule", [&] { return usMANReculeDansZone(zd, &p, 1); }},
      {"longueur", [&] { return usMANRechercheLgEtNbOctetsDejaCodes(zd, p, &l, &n8); }},
      {"champ", [&] { return usMANGetAdresseChamp(1, 1, 1, zd, &p, &l); }},
      {"champ courant", [&] { return usMANGetAdresseChampGroupeCourant(1, zd, {}, &p, &l); }},
      {"compteur", [&] { return usMANGetCompteurGroupe(1, 1, zd, &p, &v16); }},
      {"nb champs", [&] { return usMANGetNbChampsAvantGroupe(1, 1, zd, &v16); }},
      {"suivant", [&] { return usMANAvanceDebutGroupeSuivant(zd, 1, &p, &v16); }},
      {"code", [&] { return usMANCodeLongueur(300, octets, &n8); }},
      {"reste", [&] { return usMANVerifieTailleResteOK(zd, p, 1); }},
      {"segment", [&] { return usMANCopieSegmentDansDataOut(zd, &offset, &bloc, donnees, 4); }},
      {"data in", [&] { return usMANCopieDonneesDataInFinDataOut(&offset, &bloc, {}, 2, zd, zd); }},
      {"deplace", [&] { return usMANDeplaceDonneesDataOut(zd, &offset, &bloc, 1, 1); }},
      {"decale", [&] { return usMANDecalerADroite(zd, p, 1, &q); }},
      {"groupe", [&] { return usMANAddGroupeDataOut(7, &q, &r, &p, zd); }},
      {"ajout",
       [&] { return usMANAddChampDansDataOut({}, donnees, 4, 0, 0, zd, 0, zd, r, &p, &q); }},
      {"ajout segment",
       [&] { return usMANAddSegmentDansDataOut(donnees, 4, 0, 0, 0, &p, zd, r, &q); }},
      {"ajout data in",
       [&] { return usMANAddChampDataInDansDataOut({}, 2, 0, 0, 0, zd, zd, r, &p, &q); }},
      {"insertion", [&] { return usMANInsertSegmentDansDataOut(donnees, 4, 1, {}, 1, zd, q, &q); }},
      {"extrait", [&] { return usMANExtraitDonneesZDataDansSegment(zd, p, 4, octets); }},
      {"copie", [&] { return usMANCopieDonneesZDataDansSegment(zd, p, 4, octets, &index); }},
      {"alloue", [&] { return usMANAlloueSegmentEtCopieDonneesDeZData(zd, p, 4, &segment); }},
      {"compare", [&] { return usMANCompare2Champs(zd, p, q, 2); }},
      {"ushort", [&] { return usMANGetValeurChampEnUShort(1, 1, 1, &v16, zd); }},
      {"ulong", [&] { return usMANGetValeurChampCourantEnULong(zd, p, 2, &v64); }},
      {"long en chaine", [&] { return usMANLongEnChaine(texte_, 42, &n8); }},
      {"formater", [&] { return usMANFormaterChaine(1, texte_, 2, 5); }},
      {"date6", [&] { return usMANIsDate6("240101"); }},
      {"date8", [&] { return usMANIsDate8("20240101"); }},
      {"date12", [&] { return usMANIsDate12("202401010000"); }},
      {"montant", [&] { return usMANMontantLec(texte_, &lg16); }},
      {"position", [&] { return usMANGetPosGroupe(1, 1, &p, zd); }},
  };
  // These return nothing, so only the shared variables checked at the end can show that they did
  // any work.
  const std::pair<const char*, std::function<void()>> sans_statut[] = {
      {"octet suivant", [&] { vMANGetCoordonneesOctetSuivant(&offset, &bloc, zd); }},
      {"reduire champ", [&] { vMANReduireTailleChampDataIn(zd, &p, &l, 1); }},
      {"reduire segment", [&] { vMANReduireTailleSegment(&segment, &n8, 1); }},
      {"reduire local", [&] { vMANReduireTailleSegmentLocal(octets, &n8, 1); }},
      {"en ushort", [&] { vMANChaineEnUShort("12", 2, &v16); }},
      {"en ulong", [&] { vMANChaineEnULong("12", 2, &v64); }},
      {"en size_t", [&] { vMANChaineEnSize_t("12", 2, &v64); }},
  };

  // The guard must be set before the calls run. Traces are switched on as well, since an empty
  // trace list would prove nothing with them off.
  fixer_garde(GARDE);
  activer_traces(true);
  for (const auto& [nom, appel] : statuts) EXPECT_EQ(appel(), GARDE) << nom;
  for (const auto& [nom, appel] : sans_statut) appel();
  // A bool cannot carry the guard's code, so the answer is false. The arguments are valid, 1
  // January 2024 at 00:00 being a real date, which leaves the guard as the reason.
  EXPECT_FALSE(bMANGetSegment(donnees, 4, 0, 2, octets));
  EXPECT_FALSE(bMANIsDateValide(2024, 1, 1, 0, 0));
  EXPECT_TRUE(lignes().empty());
  EXPECT_EQ(z.octets(), o + Octets(8, 0));
  EXPECT_EQ(p.szPosDansMatrice, 3u);
  EXPECT_EQ(q.szPosDansMatrice, 5u);
  EXPECT_EQ(r.szPosDansMatrice, 2u);
  // Stepping to the next byte would have made this 2.
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(l, 9u);
  EXPECT_EQ(v16, 9u);
  EXPECT_EQ(v64, 9u);
  EXPECT_EQ(lg16, 5u);
  EXPECT_EQ(index, 0u);
  // Still null, so no buffer was handed over and there is none to free.
  EXPECT_EQ(segment, nullptr);
  // Coding 300 would have put 82 here, the first byte of 82 01 2C.
  EXPECT_EQ(octets[0], 0u);
  EXPECT_STREQ(texte_, "12345");
  // This test has no fixture to reset the guard and traces, so it does so itself for the tests
  // that follow. The checks above are EXPECT rather than ASSERT, which would return early on a
  // failure and skip these lines.
  fixer_garde(kob::KOB_OK);
  activer_traces(false);
}

}  // namespace
