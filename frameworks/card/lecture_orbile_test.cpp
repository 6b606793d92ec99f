// The patient card's reading on simulated second-generation cards whose first-generation-compatible
// file carries the zones of a card model: the tagged message against the one built from the
// model, the rights record and its size, the card's zone faults, the reader already holding a
// read, a CPS reader that cannot protect the read, and the card taken out during the read.
#include "lecture_orbile.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "banc_orbile.h"
#include "codes_mgc.h"
#include "droits_orbile.h"
#include "poignees_mgc.h"
#include "reglages_carte.h"

#define FUZZ_EXERCER_SEUL
#include "zones_orbile_fuzz.cpp"

namespace carte {
namespace {

using essai::OptionsCarte;

struct Lecture {
  Statut statut = 0xFFFF;
  uint8_t* donnees = nullptr;
  std::size_t taille = 0;
  uint64_t handle = 0;
  std::string texte() const { return std::string(reinterpret_cast<const char*>(donnees), taille); }
};

class LectureOrbile : public essai::BancMGC {
 protected:
  void carte(const OptionsCarte& o) {
    zones_ = essai::zones_carte(o);
    inserer_texte(essai::modele_orbile(zones_));
  }
  Lecture lire(uint16_t format, const char* cps = nullptr, uint16_t protection = 0) {
    Lecture l;
    l.statut = LireOrbileMGC("SESAM1", cps, "1234", format, protection, 0, nullptr, nullptr, &l.donnees, &l.taille,
                             &l.handle);
    return l;
  }
  std::vector<essai::ZoneModele> zones_;
};

TEST_F(LectureOrbile, LeMessageEtLesDroitsDUnEtDeVingtBeneficiaires) {
  for (const int n : {1, 20}) {
    OptionsCarte o;
    o.beneficiaires = n;
    carte(o);
    Lecture m = lire(1);
    ASSERT_EQ(m.statut, 0) << n;
    ASSERT_NE(m.handle, 0u);
    ASSERT_GE(m.taille, 5u);
    EXPECT_NE(std::string("RDT").find(static_cast<char>(m.donnees[0])), std::string::npos);
    EXPECT_EQ(m.texte().substr(5), essai::items_attendus(zones_)) << n;
    const std::string entete = m.texte().substr(0, 5);
    EXPECT_EQ(LibererRessourceMGC(m.handle), 0);

    Lecture d = lire(0);
    ASSERT_EQ(d.statut, 0);
    const std::size_t lus = n > 19 ? 19 : static_cast<std::size_t>(n);
    EXPECT_EQ(d.taille, 578 + 482 * lus);
    uint16_t nb = 0, lecteur = 0;
    std::memcpy(&nb, d.donnees + carte_part::NB_BENEFICIAIRES, 2);
    std::memcpy(&lecteur, d.donnees + carte_part::LECTEUR, 2);
    EXPECT_EQ(nb, lus);
    EXPECT_NE(lecteur, 0);
    // The header's nature and 4 characters are the record's.
    EXPECT_EQ(static_cast<char>(d.donnees[carte_part::NATURE]), entete[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.donnees + carte_part::NATURE_4), 4), entete.substr(1));
    // The last beneficiary read is the 19th of the card.
    const uint8_t* dernier = entree_beneficiaire(d.donnees, lus - 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(dernier + benef::TEXTE_32),
                 ("DUPONT " + std::string(1, static_cast<char>('A' + (lus - 1) % 26))).c_str());
    // Unprotected: the exoneration codes stay "15".
    EXPECT_STREQ(reinterpret_cast<const char*>(d.donnees + carte_part::CODE_ETM), "15");
    EXPECT_EQ(LibererRessourceMGC(d.handle), 0);
  }
}

TEST_F(LectureOrbile, LaFamilleDUnDepartementCorse) {
  OptionsCarte o;
  o.corse = true;
  carte(o);
  Lecture m = lire(1);
  ASSERT_EQ(m.statut, 0);
  // Tag 0 and its 91 characters, after the 5 header bytes, VerMap, SignOP, the administrative zone
  // and RUFAdminCarte.
  const std::string t = m.texte();
  const std::size_t p = 5 + (1 + 4) + (1 + 62) + (1 + 33) + (1 + 10);
  ASSERT_EQ(t[p], '\0');
  EXPECT_EQ(t.substr(p + 1, 13), "123452B123456");
  EXPECT_EQ(t.substr(5 + 1), essai::items_attendus(zones_).substr(1));
  LibererRessourceMGC(m.handle);
  Lecture d = lire(0);
  ASSERT_EQ(d.statut, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(d.donnees + carte_part::FAMILLE_TEXTE), "123452B123456");
  EXPECT_STREQ(reinterpret_cast<const char*>(d.donnees + carte_part::FAMILLE_18), "01");
  LibererRessourceMGC(d.handle);
}

TEST_F(LectureOrbile, LesZonesManquantesOuEnDouble) {
  struct Cas {
    const char* nom;
    OptionsCarte options;
    Statut attendu;
  };
  OptionsCarte sans_famille, deux_familles, deux_mutuelles;
  sans_famille.famille_absente = true;
  deux_familles.famille_double = true;
  deux_mutuelles.mutuelle_double = true;
  for (const Cas& c : {Cas{"famille absente", sans_famille, MGC_ERR_ORBILE_INVALIDE},
                       Cas{"famille en double", deux_familles, MGC_ERR_ORBILE_INVALIDE},
                       Cas{"mutuelle en double", deux_mutuelles, 0}}) {
    carte(c.options);
    Lecture m = lire(1);
    EXPECT_EQ(m.statut, c.attendu) << c.nom;
    if (c.attendu == 0) {
      // The second "Mutuelle" drops the zone without an error: no item for it.
      EXPECT_EQ(m.texte().substr(5), essai::items_attendus(zones_)) << c.nom;
      EXPECT_EQ(m.texte().find(std::string(1, '\x03') + essai::mutuelle().substr(0, 10)), std::string::npos);
      LibererRessourceMGC(m.handle);
    } else {
      // On an error nothing is handed out and the reading context is released.
      EXPECT_EQ(m.taille, 0u) << c.nom;
      EXPECT_EQ(m.donnees, nullptr);
      EXPECT_EQ(m.handle, 0u);
      EXPECT_EQ(testRessourceOrbile(1), 1);
    }
  }
}

TEST_F(LectureOrbile, UnLecteurQuiDetientDejaUneLectureEtLesLecteursCPS) {
  carte(OptionsCarte{});
  Lecture premiere = lire(1);
  ASSERT_EQ(premiere.statut, 0);
  // The reader already holds a read result that the caller has not released.
  Lecture seconde = lire(1);
  EXPECT_EQ(seconde.statut, MGC_ERR_RESSOURCE);
  EXPECT_EQ(seconde.handle, 0u);
  ASSERT_EQ(LibererRessourceMGC(premiere.handle), 0);

  // A CPS reader name nobody knows ends the call; the same reader for both cards is refused.
  EXPECT_EQ(lire(1, "LECTZ", 1).statut, MGC_ERR_NOM_CPS);
  EXPECT_EQ(lire(1, "SESAM1", 1).statut, MGC_ERR_MEME_LECTEUR);
  // Without protection the CPS reader is not looked at.
  Lecture l = lire(1, "LECTZ", 0);
  EXPECT_EQ(l.statut, 0);
  LibererRessourceMGC(l.handle);
}

TEST_F(LectureOrbile, UneCarteRetireePendantLaLecture) {
  OptionsCarte o;
  o.beneficiaires = 20;
  carte(o);
  // The card taken out once its file is being read: by the simulator itself, right after it
  // answered the read at offset 0xF8 and before the next command, whatever the machine's load.
  banc_.retirer_apres("00B000F8");
  carte(o);
  Lecture m = lire(1);
  EXPECT_EQ(m.statut, MGC_ERR_ORBILE_ARRACHEE);
  EXPECT_EQ(m.handle, 0u);
  EXPECT_EQ(m.taille, 0u);
  const auto commandes = banc_.commandes();
  EXPECT_NE(std::find_if(commandes.begin(), commandes.end(),
                         [](const std::string& c) { return c.rfind("00 B0 00 F8", 0) == 0; }),
            commandes.end())
      << "the card left before the file was being read";
}

// The same zones on a first-generation chip and on second-generation cards of the test authority
// (tools/autorite_cartes) of both authority generations, read with the offline authentication
// asked: the same message; a card that does not authenticate gives no message (0xA009).
TEST_F(LectureOrbile, LesDeuxGenerationsAvecLAuthentificationHorsLigne) {
  const std::string autorite = thelvane::test::dossier_fixtures() + "/cartes_authentifiees";
  ASSERT_TRUE(ChargerAncres(thelvane::test::lire_fichier(autorite + "/ancres.txt")));
  definir_mode_essai_authentification(true);
  zones_ = essai::zones_carte(OptionsCarte{});
  const uint8_t alea[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Cas {
    const char* nom;
    std::string modele;
    Statut attendu;
  } const cas[] = {
      {"scot", essai::modele_scot(zones_), 0},
      {"sha1", essai::modele_orbile(zones_, thelvane::test::lire_fichier(autorite + "/sha1_essai.modele")), 0},
      {"sha256", essai::modele_orbile(zones_, thelvane::test::lire_fichier(autorite + "/sha256_essai.modele")), 0},
      {"sha256_cle_alteree",
       essai::modele_orbile(zones_, thelvane::test::lire_fichier(autorite + "/sha256_cle_alteree.modele")),
       MGC_ERR_AUTHENTIFICATION},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    inserer_texte(c.modele);
    Lecture m;
    m.statut = LireOrbileMGC("SESAM1", nullptr, "", 1, 0, 1, alea, "0812", &m.donnees, &m.taille, &m.handle);
    ASSERT_EQ(m.statut, c.attendu) << traces_mgc();
    if (c.attendu != 0) {
      EXPECT_EQ(m.handle, 0u);
      continue;
    }
    ASSERT_GE(m.taille, 5u);
    EXPECT_EQ(m.texte().substr(5), essai::items_attendus(zones_));
    EXPECT_EQ(LibererRessourceMGC(m.handle), 0);
  }
  retablir_reglages_carte();
}

TEST(ZonesOrbile, LAdresseEtLesGrainesDuHarnais) {
  // The address item: up to its first '_' from position 1; a zone starting with '_' gives 1.
  std::string a = "12 RUE[_" + std::string(157, '_');
  EXPECT_EQ(longueur_item_adresse(a.c_str()), 8);
  a = std::string(165, '_');
  EXPECT_EQ(longueur_item_adresse(a.c_str()), 1);
  a = std::string(165, 'A');
  EXPECT_EQ(longueur_item_adresse(a.c_str()), 165);
  const auto graines = thelvane::test::graines_du_dossier(std::string(GRAINES_CARTE) + "/zones_orbile_fuzz");
  ASSERT_FALSE(graines.empty());
  thelvane::test::exercer_graines_et_variantes(graines, 33, 300, "0123456789?_[ AT", [](const std::string& g) {
    zones_orbile_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
  });
}

}  // namespace
}  // namespace carte
