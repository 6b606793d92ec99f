// The invoice translation on the test norm: an invoice formatted by KOB_FormaterFactures and
// translated back by KOB_TraduireFSE (compared with attendu/), the statuses of the entry point,
// the script mode of table 970, and the session twin over a real exchange session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "essai_formatage.h"
#include "essai_traduction_fse.h"
#include "sessions_kob.h"
#include "sgd.h"
#include "tables_reference.h"

namespace {

using kob::norme::ajouter_groupe;
using kob::norme::groupes;
using kob::norme::Octets;
using kob::norme::texte;
using kob::test::TraductionFSE;
using kob::test::vue_lisible;

// The rows of a loaded table, to change before they go in its place.
template <class T>
std::vector<T> lignes_chargees(const T* tableau, uint16_t nombre) {
  return std::vector<T>(tableau, tableau + nombre);
}

Octets avec_organisme(Octets facture) {
  ajouter_groupe(facture, 170, {texte("011231234")});
  return facture;
}

// The records of the formatted part, as the tests cut them.
std::string enregistrements(const Octets& facture) {
  const auto g = groupes(facture);
  const Octets& e = g.at({150, 1}).at(1);
  return std::string(e.begin(), e.end());
}

// A session whose input zone holds the groups of the zone.
uint16_t session_avec(const Octets& z) {
  uint16_t s = 0;
  EXPECT_EQ(KOB_LIE(SGD_ReserverSession)(4096, &s), 0);
  for (const auto& [cle, champs] : groupes(z)) {
    EXPECT_EQ(KOB_LIE(SGD_AjouterGroupe)(s, cle.first), 0);
    for (const Octets& c : champs) EXPECT_EQ(KOB_LIE(SGD_AjouterChampBin)(s, c.data(), c.size()), 0);
  }
  return s;
}

Octets partie(const std::string& crl, const std::string& enr) {
  Octets z;
  ajouter_groupe(z, 150, {texte(crl), texte(enr), {}, {}});
  return z;
}

TEST_F(TraductionFSE, formatted_invoice_translates_back_to_the_expected_groups) {
  const auto r = traduire(avec_organisme(facture_deux_actes()));
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(vue_lisible(r.sortie),
            thelvane::test::lire_fichier(std::string(TRADUCTION_FSE_ATTENDUE) +
                                         "/facture_deux_actes.txt"));
  // Without its destination organisation the part translates too, group 53 left empty.
  const auto sans = traduire(facture_deux_actes());
  ASSERT_EQ(sans.statut, 0);
  EXPECT_EQ(groupes(sans.sortie).at({53, 1}), std::vector<Octets>(3));
}

TEST_F(TraductionFSE, statuses_of_the_entry_point) {
  const std::string enr = enregistrements(facture_deux_actes());
  const std::string crl(40, ' ');
  Octets autre;
  ajouter_groupe(autre, 101, {texte("123456789"), texte("DURAND"), {}});
  struct Cas {
    const char* nom;
    Octets zone;
    uint16_t attendu;
  } const cas[] = {
      {"no group of the translation", autre, 0xB0AA},
      {"records cut short (control script)", partie(crl, enr.substr(0, enr.size() - 1)), 0xFC30},
      {"first record not a beneficiary (control script)", partie(crl, enr.substr(128)), 0xFC30},
      {"CRL zone over 71 bytes (control script)", partie(std::string(72, ' '), enr), 0xFC30},
      {"no end record", partie(crl, enr.substr(0, enr.size() - 128)), 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(traduire(c.zone).statut, c.attendu);
  }
  // Arguments: the outputs first, then the input (null, or a size of 0).
  const Octets z = avec_organisme(facture_deux_actes());
  uint8_t* sortie = reinterpret_cast<uint8_t*>(&sortie);
  uint64_t taille = 5;
  EXPECT_EQ(KOB_TraduireFSE(nullptr, z.size(), &sortie, &taille), 0xF803);
  EXPECT_EQ(sortie, nullptr);
  EXPECT_EQ(taille, 0u);
  EXPECT_EQ(KOB_TraduireFSE(z.data(), 0, &sortie, &taille), 0xF803);
  EXPECT_EQ(KOB_TraduireFSE(z.data(), z.size(), nullptr, &taille), 0xF800);
  EXPECT_EQ(KOB_TraduireFSE(z.data(), z.size(), &sortie, nullptr), 0xF800);
  kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  EXPECT_EQ(traduire(z).statut, 0xF600);
  kob::etat_initialisation().usEtatInitialisation = kob::KOB_OK;
}

// Rows of table 605 that reach outside their source or their field, or that write more than the
// output sized from tables 100 and 101 can hold, are refused; nothing is handed over.
TEST_F(TraductionFSE, table_errors_and_output_too_small) {
  const Octets z = avec_organisme(facture_deux_actes());
  struct Cas {
    const char* nom;
    std::size_t ligne;  // of table 605
    uint8_t offset, longueur, cible;
  } const cas[] = {
      {"beneficiary's name past its record", 8, 120, 25, 2},
      {"CRL value past the CRL field", 0, 0, 71, 1},
      {"date past the complement block", 5, 195, 6, 2},
      {"constant past table 604", 1, 0, 0, 0},
      {"name of 91 bytes: the output is too small", 8, 37, 91, 2},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<TrdAff> lignes = lignes_chargees(g_stTrdAff, g_usNbTrdAff);
    TrdAff& l = lignes.at(c.ligne);
    if (c.ligne == 1) {
      l.ucAff1 = kob::AFF_CONSTANTE;  // 7 values in table 604: 5 from 3 reaches past them
      l.ucAff4 = 3;
      l.ucAff5 = 5;
      l.ucAff2 = 2;
    } else {
      l.ucAff4 = c.offset;
      l.ucAff5 = c.longueur;
      l.ucAff6 = c.cible;
    }
    kob::test::EnPlaceDuChargement<TrdAff> t605(g_stTrdAff, g_usNbTrdAff, lignes);
    EXPECT_EQ(traduire(z).statut, 0xFFFF);
  }
}

TEST_F(TraductionFSE, table_970_chooses_the_script_or_the_engine) {
  const Octets facture = facture_deux_actes();
  const Octets z = avec_organisme(facture);
  const auto natif = traduire(z);
  ASSERT_EQ(natif.statut, 0);
  const std::string enr = enregistrements(facture);
  const std::string crl = [&] {
    const auto g = groupes(facture);
    const Octets& c = g.at({150, 1}).at(0);
    std::string s(c.begin(), c.end());
    return s + std::string(71 - s.size(), ' ');
  }();
  Octets par_script;
  ajouter_groupe(par_script, 50, {texte(crl)});
  ajouter_groupe(par_script, 52, {texte(enr.substr(11, 13)), texte(enr.substr(37, 25))});

  struct Cas {
    const char* nom;
    const char* script;  // null: no row for function 9
    uint8_t mode;
    uint16_t statut;
    Octets sortie;
  } const cas[] = {
      {"no row: the engine", nullptr, 0, 0, natif.sortie},
      {"mode 2: the engine", "KOB_TRD_TraduireFSE", 2, 0, natif.sortie},
      {"mode 1: the translation script", "KOB_TRD_TraduireFSE", 1, 0, par_script},
      {"mode 1, a script that cannot run", "KOB_TRD_Absente", 1, 0xFFFF, {}},
      {"mode 1, the script's own status", "KOB_TRD_AffectSpecif", 1, 0xFC30, {}},
      {"another mode: nothing", "KOB_TRD_TraduireFSE", 7, 0, {}},
      {"a row without a name", "", 2, 0xFFFF, {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<ScriptAExecuter> lignes =
        lignes_chargees(g_stScriptAExecuter, g_usNbPosteTabstScriptAExecuter);
    std::string nom = c.script != nullptr ? c.script : "";
    for (std::size_t i = 0; i < lignes.size();) {
      if (lignes[i].usNumFonction == kob::FONCTION_SCRIPT_TRD)
        lignes.erase(lignes.begin() + static_cast<long>(i));
      else
        ++i;
    }
    if (c.script != nullptr) lignes.push_back({kob::FONCTION_SCRIPT_TRD, nom.data(), c.mode});
    kob::test::EnPlaceDuChargement<ScriptAExecuter> t970(g_stScriptAExecuter,
                                                         g_usNbPosteTabstScriptAExecuter, lignes);
    const auto r = traduire(z);
    EXPECT_EQ(r.statut, c.statut);
    if (c.statut == 0) {
      EXPECT_EQ(vue_lisible(r.sortie), vue_lisible(c.sortie));
    }
  }
}

// The session twin reads the invoice from the session's input zone and hands the translation to
// the session, which gives back the same groups as the direct call.
TEST_F(TraductionFSE, session_twin_round_trips_through_a_real_session) {
  const Octets z = avec_organisme(facture_deux_actes());
  const auto direct = traduire(z);
  ASSERT_EQ(direct.statut, 0);
  const uint16_t s = session_avec(z);
  ASSERT_EQ(SIS_TraduireFSE(s), 0);
  for (const auto& [cle, champs] : groupes(direct.sortie)) {
    for (std::size_t n = 0; n < champs.size(); ++n) {
      Octets o(256);
      uint64_t t = o.size();
      ASSERT_EQ(KOB_LIE(SGD_LireChampBin)(s, cle.first, static_cast<uint16_t>(cle.second),
                                          static_cast<uint16_t>(n + 1), o.data(), &t),
                0)
          << cle.first << "/" << n + 1;
      o.resize(t);
      EXPECT_EQ(o, champs[n]) << cle.first << "/" << n + 1;
    }
  }
  EXPECT_EQ(KOB_LIE(SGD_LibererSession)(s), 0);
}

// A translation script that writes no group gives back an output zone that holds nothing: the
// twin hands nothing to the session and frees that zone itself (it has no other holder).
TEST_F(TraductionFSE, session_twin_frees_an_empty_translation) {
  const Octets z = avec_organisme(facture_deux_actes());
  std::vector<ScriptAExecuter> lignes =
      lignes_chargees(g_stScriptAExecuter, g_usNbPosteTabstScriptAExecuter);
  std::string nom = "KOB_FIC_MEFDataOut";  // a script that only answers 0
  lignes.insert(lignes.begin(), {kob::FONCTION_SCRIPT_TRD, nom.data(), kob::MODE_SCRIPT});
  kob::test::EnPlaceDuChargement<ScriptAExecuter> t970(g_stScriptAExecuter,
                                                       g_usNbPosteTabstScriptAExecuter, lignes);
  const auto direct = traduire(z);
  ASSERT_EQ(direct.statut, 0);
  ASSERT_TRUE(direct.sortie.empty());
  const uint16_t s = session_avec(z);
  EXPECT_EQ(SIS_TraduireFSE(s), 0);
  Octets o(256);
  uint64_t t = o.size();
  EXPECT_NE(KOB_LIE(SGD_LireChampBin)(s, 50, 1, 1, o.data(), &t), 0);
  EXPECT_EQ(KOB_LIE(SGD_LibererSession)(s), 0);
}

}  // namespace
