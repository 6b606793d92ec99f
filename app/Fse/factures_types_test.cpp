/*
 * Exercises the invoice template functions on real files under a temporary application folder,
 * with a shell that has no screen and stubs for the host services. The fixture points the profile
 * at that folder and keeps the shell and services that were installed, so that they can be put
 * back after the test. Code that opens a dialog runs on a worker thread while the test thread
 * serves the main queue and feeds it scripted answers; calls that show no dialog run directly.
 * Results are judged from the files left on disk, the returned codes and the messages recorded in
 * erreurs() or in the shell.
 */
#include "factures_types.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "tables_natives_essai_test.h"
#include "dossier_application.h"
#include "facture_courante.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// The reports of KOB_Err_Message, "title|text".
std::vector<std::string>& erreurs() {
  // One list for the whole process, since the message stub is not tied to a fixture object; SetUp
  // empties it so that a test sees its own messages.
  static std::vector<std::string> e;
  return e;
}

// Expected texts with accents are typed in UTF-8 here, while the code under test reports them in
// Windows-1252; comparing without this conversion would fail on the first accent.
std::string w(const std::string& utf8) { return std::string(thelvane::test::utf8_vers_w1252(utf8)); }

// Everything SetUp replaces is process-wide: application folder, profile cache, shell, services
// and bridge. Each previous value is kept in a member and restored by TearDown, so tests can run
// in any order.
class FacturesTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to be defined before the profile is touched, because the path of the main
    // profile is asked for just below and must lead into the temporary folder.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    for (const char* d : {"Interf", "Types", "PS", "FSE", "FSEbak"}) thelvane::test::creer_dossiers(dossier_ / d);
    // The key and the folder name differ in one case: the key Interface leads to the folder
    // Interf. The other three keys name a folder spelled the same way. FSEbak gets no key.
    for (const char* d : {"Interface", "Types", "PS", "FSE"})
      WritePrivateProfileString(Ini_SectionRepertoires(), d, (dossier_ / (d == std::string("Interface") ? "Interf" : d)).c_str(),
                                Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    // Bounds the wait on a dialog that no scripted answer closes; the filter test relies on this
    // limit to end its chooser.
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    avant_ = thelvane::coquille::installer(&coquille_);
    // Tests start with no host service at all; those that save or re-read install espace()
    // themselves, and TearDown replaces it again.
    avant_services_ = FacturesTypes_DefinirServices(ServicesFacturesTypes{});
    erreurs().clear();
    ServicesPont p;
    // Message boxes sent through the bridge do not reach coquille_: they are recorded here as
    // "title|text" and answered 1 at once, so reports can be made without a worker thread.
    p.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      erreurs().push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    avant_pont_ = Pont_DefinirServices(p);
  }
  void TearDown() override {
    FacturesTypes_DefinirServices(avant_services_);
    Pont_DefinirServices(avant_pont_);
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
    // One test points this global at an array on its own stack; clearing it keeps the next test
    // from following that pointer.
    ZoneFacture = {};
    Ini_ReinitialiserPourTests();
  }
  std::string chemin(const std::string& nom) const { return dossier_ / nom; }
  std::string actes() const { return chemin("Interf/Actes.par"); }
  // Runs `travail` on a worker thread while this one answers its dialogs.
  int32_t avec_reponses(const std::string& reponses, const std::function<int32_t()>& travail,
                        const std::function<void()>& pendant = {}) {
    // The answers are queued before the worker starts, so a dialog finds its reply however early
    // it opens.
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(coquille_, travail, pendant);
  }
  // Gives the shell's dialogs the same "title|text" form as erreurs(), so that one comparison
  // serves for both.
  std::vector<std::string> boites() const {
    std::vector<std::string> b;
    for (const auto& d : coquille_.dialogues()) b.push_back(d.titre + "|" + d.texte);
    return b;
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesFacturesTypes avant_services_;
  ServicesPont avant_pont_;
};

// ---------------------------------------------------------------------------------------------
// The chooser.

TEST_F(FacturesTypes, the_chooser_offers_the_templates_and_keeps_to_their_names) {
  // The file with 58 letters L has a 68-byte name once the prefix and extension are added. It must
  // be missing from the list, and typing a name of that length must be refused.
  const std::string types = chemin("Types");
  for (const char* n : {"Actes_B.par", "Actes_A.par", "Actes_AB.par", "Actes_a.par", "Autre.par",
                        "Actes_C.par~"})
    ecrire_fichier(types + "/" + n, "[Prestation]\r\nCode=C\r\n");
  ecrire_fichier(types + "/Actes_" + std::string(58, 'L') + ".par", "[Prestation]\r\nCode=C\r\n");
  // The native template chooser, whatever the dialogs setting: a typed name taken by its button,
  // or Escape.
  const std::string titre = "Choisir une facture dans la liste";
  struct Cas {
    const char* nom;
    std::vector<std::string> actions;
    std::string resultat;
    bool refus;
  };
  // "ab" has no exact match in the folder, so it can only resolve to AB by ignoring case.
  // Cancelling yields an empty result with no message, whereas a refused name yields an empty
  // result and one message.
  const std::vector<Cas> cas = {
      {"chosen", {"0=B", "OK"}, types + "/Actes_B.par", false},
      {"other_case_found", {"0=ab", "OK"}, types + "/Actes_AB.par", false},
      {"cancelled", {"Echap"}, "", false},
      {"dot_dot_refused", {"0=../x", "OK"}, "", true},
      {"slash_refused", {"0=a/b", "OK"}, "", true},
      {"too_long_refused", {"0=" + std::string(58, 'M'), "OK"}, "", true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    erreurs().clear();
    std::string resultat;
    // The shell accumulates the tables of all cases, hence the count taken first: each case must
    // add exactly one.
    const std::size_t avant = coquille_.tables_natives().size();
    coquille_.ajouter_actions_natives(titre, c.actions);
    essai_table_native::sur_travailleur(
        coquille_, [&] { resultat = SelectionnerFactureType(0, types.c_str()); });
    EXPECT_EQ(resultat, c.resultat);
    // Nothing typed: the names in byte order ("Autre.par" and the name ending in '~' are no
    // templates, the name too long for a template file is left out), as the table shows them.
    const auto tables = coquille_.tables_natives();
    ASSERT_EQ(tables.size(), avant + 1);
    EXPECT_EQ(tables.back().titre, titre);
    if (c.actions.front() == "Echap") {
      std::vector<std::string> noms;
      // The template name is in the second column of a row, index 1.
      for (const auto& ligne : tables.back().lignes) noms.push_back(ligne.at(1));
      EXPECT_EQ(noms, (std::vector<std::string>{"A", "AB", "B", "a"}));
    }
    EXPECT_EQ(erreurs(), c.refus ? std::vector<std::string>{w("Erreur de saisie|Facture type non sélectionnée")}
                                 : std::vector<std::string>{});
  }
}

// The live filter the chooser's model carries: a typed "A" leaves the names that start with it,
// byte for byte, and clears the list's selection.
TEST_F(FacturesTypes, the_template_filter_keeps_the_names_starting_with_the_typed_text) {
  const std::string types = chemin("Types");
  for (const char* n : {"Actes_B.par", "Actes_A.par", "Actes_AB.par", "Actes_a.par"})
    ecrire_fichier(types + "/" + n, "[Prestation]\r\nCode=C\r\n");
  std::vector<std::string> listes;
  std::atomic<bool> fini{false};
  // The chooser blocks until it is closed, so it runs on its own thread while this one keeps
  // serving the main queue; the atomic flag tells the loop when to stop.
  std::thread travailleur([&] {
    SelectionnerFactureType(0, types.c_str());  // left open: escaped at the time limit
    fini = true;
  });
  bool filtre_appele = false;
  while (!fini) {
    coquille_.servir_file_principale();
    // The filter works on the list of the open chooser, so it can be called only once the table
    // has appeared, and the flag limits it to one call.
    if (!filtre_appele && !coquille_.tables_natives().empty()) {
      filtre_appele = true;
      char liste[512] = {};
      Dlg_LireSaisieListe(1, liste, sizeof liste);
      listes.push_back(liste);
      // Writable arrays rather than literals: the filter empties the selection in place, as
      // checked below.
      char filtre[] = "A", selection[] = "B";
      char* valeurs[] = {filtre, selection};
      char sortie[32] = {};
      EXPECT_EQ(FactureType_FiltrerListe(500, 1, 500, valeurs, 2, 0, 0, nullptr, 0, 0, 0,
                                         nullptr, 0, 0, 0, nullptr, 0, 0, 0, nullptr, 0, sortie,
                                         sizeof sortie),
                1);
      // The first four bytes of the output hold the identifier of the field to refresh, here 501,
      // the list. They are copied out because a char buffer need not be aligned for an int32_t.
      int32_t id = 0;
      std::memcpy(&id, sortie, sizeof id);
      EXPECT_EQ(id, 501);
      EXPECT_STREQ(selection, "") << "the list's selection is cleared";
      Dlg_LireSaisieListe(1, liste, sizeof liste);
      listes.push_back(liste);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  travailleur.join();
  // Work may have been queued for this thread between the last turn of the loop and the end of the
  // worker; it is served before the test's locals disappear.
  coquille_.servir_file_principale();
  EXPECT_TRUE(filtre_appele);
  // The list is one string with names separated by "$". After "A" is typed, "a" goes as well as
  // "B", which shows that the filter respects case although the chooser's final lookup does not.
  EXPECT_EQ(listes, (std::vector<std::string>{"A$AB$B$a", "A$AB"}));
}

// An empty result here does not mean a cancelled dialog: the shell must have shown nothing at all.
TEST_F(FacturesTypes, an_empty_or_missing_folder_chooses_nothing_without_dialog) {
  EXPECT_EQ(SelectionnerFactureType(0, chemin("Types").c_str()), "");
  EXPECT_EQ(SelectionnerFactureType(0, chemin("Absent").c_str()), "");
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
}

// ---------------------------------------------------------------------------------------------
// Loading.

TEST_F(FacturesTypes, a_load_copies_the_template_or_the_re_read_file_over_the_act_flux) {
  const std::string modele = "[Prestation]\r\nCode=C+V\r\nCoefficient=1,5\r\n[MT]\r\nTop_MT=O\r\n";
  ecrire_fichier(chemin("Types/Actes_Visite.par"), modele);
  // The only filled Code is in another section, so it must not count; the load has to go on to the
  // file of the same name in PS.
  ecrire_fichier(chemin("Types/Actes_Vide.par"), "[Prestation]\r\nCode=\r\n[Autre]\r\nCode=C\r\n");
  ecrire_fichier(chemin("PS/Actes_Vide.par"), "[Prestation]\r\nCode=K\r\n");
  // Lies outside the templates folder with a valid Code. It is reached through the link and
  // through "../", so a load that followed either would return 1 and be noticed.
  ecrire_fichier(chemin("Actes_Hors.par"), "[Prestation]\r\nCode=K\r\n");
  ::symlink(chemin("Actes_Hors.par").c_str(), chemin("Types/Actes_Lien.par").c_str());
  struct Cas {
    const char* nom;
    int32_t resultat;
    std::string actes;  // Actes.par afterwards
  };
  const std::string ancien = "[Reference]\r\nVieux=1\r\n";
  const Cas cas[] = {
      {"Actes_Visite", 1, modele},
      {"actes_VISITE", 1, modele},  // found ignoring the case
      {"Actes_Vide", 1, "[Prestation]\r\nCode=K\r\n"},  // no Code: the practitioner's file
      {"Actes_Absent", 0, ancien},
      {"Actes_Lien", 0, ancien},  // a link is never read
      {"../Actes_Hors", 0, ancien},
      {"a/b", 0, ancien},
      {"", 0, ancien},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Actes.par is reset before each case, so a failed load has to leave exactly these bytes and
    // cannot pass on the result of the case before.
    ecrire_fichier(actes(), ancien);
    EXPECT_EQ(Actes_ChargerFichier(c.nom), c.resultat);
    EXPECT_EQ(lire_fichier(actes()), c.actes);
  }
  struct stat s {};
  ASSERT_EQ(::stat(actes().c_str(), &s), 0);
  EXPECT_TRUE(S_ISREG(s.st_mode));
}

// ---------------------------------------------------------------------------------------------
// Saving.

struct Espace {
  // Static switches that the lambdas of espace() read at each call: a test can change the answer
  // after installing the services. They outlive a test, so the tests set valide to what they need.
  static inline int32_t valide = 1;
  static inline int32_t finaliser = 0;
};

ServicesFacturesTypes espace() {
  ServicesFacturesTypes s;
  s.EspaceFacture_Valide = [] { return Espace::valide; };
  s.EspaceFacture_Numero = [](char* n, std::size_t t) { std::snprintf(n, t, "%s", "000000042"); };
  s.Facture_Finaliser = [](int64_t, const char*) { return Espace::finaliser; };
  s.Patient_Cle = [](char* c, std::size_t t) { std::snprintf(c, t, "%s", "DUPONT_JEAN_19700101"); };
  return s;
}

// Covers three sources of values: defaults for absent or empty keys, a full copy with the [MT]
// keys, and fees left out by the dialog. Keys such as Ignoree and Autre must be dropped.
TEST_F(FacturesTypes, a_saved_template_holds_the_key_table_of_the_invoice) {
  FacturesTypes_DefinirServices(espace());
  Espace::valide = 1;
  const std::string index = chemin("FSE/File000000042.hif");
  const std::string titre = "Définition d'un identifiant de facture";  // the responder reads UTF-8
  struct Cas {
    const char* nom;
    std::string source;  // the invoice's index
    std::string identifiant;
    std::string reponse;
    std::string modele;  // the template written
  };
  // An empty Quantite becomes 1 just like an absent one. The last word is split into two literals
  // because a hexadecimal escape takes as many digits as follow, and the "a" of "ant" would be
  // read as one.
  const std::string defauts =
      "[Prestation]\r\nQuantite=1\r\nCode=C\r\nCoefficient=\r\nCode_CCAM=\r\nCode_compl_CCAM=10\r\n"
      "Modificateurs_CCAM=\r\nCode_suppl_CCAM=\r\nCode_affine=\r\nMontant_honoraires=?\r\n"
      "Qualificatif_depense=N\xE9" "ant\r\nDomicile=\r\nD_JF=\r\nNuit=\r\nUrgence=\r\n";
  const std::vector<Cas> cas = {
      {"defaults_of_absent_keys", "[Prestation]\r\nCode=C\r\nQuantite=\r\n", "Visite", "", defauts},
      {"every_key_and_the_care_pathway",
       "[Prestation]\r\nQuantite=2\r\nCode=C+K\r\nCoefficient=1+1,5\r\nCode_CCAM=+QZGA002\r\n"
       "Code_compl_CCAM=10+1\r\nModificateurs_CCAM=+F\r\nCode_suppl_CCAM=+X1\r\nCode_affine=+7\r\n"
       "Montant_honoraires=25+40\r\nQualificatif_depense=D+N\r\nDomicile=0+1\r\nD_JF=N+F\r\n"
       "Nuit=N+N\r\nUrgence=N+O\r\nIgnoree=1\r\n[MT]\r\nCode_PdS=T\r\nTop_MT=O\r\nAutre=1\r\n",
       "", titre + "|500=Complet|601=1|OK\n",
       "[Prestation]\r\nQuantite=2\r\nCode=C+K\r\nCoefficient=1+1,5\r\nCode_CCAM=+QZGA002\r\n"
       "Code_compl_CCAM=10+1\r\nModificateurs_CCAM=+F\r\nCode_suppl_CCAM=+X1\r\nCode_affine=+7\r\n"
       "Montant_honoraires=25+40\r\nQualificatif_depense=D+N\r\nDomicile=0+1\r\nD_JF=N+F\r\n"
       "Nuit=N+N\r\nUrgence=N+O\r\n[MT]\r\nCode_PdS=T\r\nTop_MT=O\r\n"},
      {"fees_box_unticked", "[Prestation]\r\nCode=C\r\nMontant_honoraires=25\r\n", "",
       titre + "|500=SansHonoraires|600=0|OK\n", defauts},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ecrire_fichier(index, c.source);
    char nom[128] = {};
    // The buffer goes both ways: it carries the typed identifier in and the file name out, so
    // Visite comes back as Actes_Visite.par. An empty identifier makes the function ask for one by
    // dialog.
    std::snprintf(nom, sizeof nom, "%s", c.identifiant.c_str());
    EXPECT_EQ(avec_reponses(c.reponse, [&] { return FactureType_Enregistrer(0, nom); }), 0);
    EXPECT_EQ(lire_fichier(chemin("Types/" + std::string(nom))), c.modele) << nom;
    EXPECT_EQ(std::string(nom).rfind("Actes_", 0), 0u);
  }
}

TEST_F(FacturesTypes, a_save_refuses_bad_names_and_asks_before_replacing) {
  FacturesTypes_DefinirServices(espace());
  Espace::valide = 1;
  ecrire_fichier(chemin("FSE/File000000042.hif"), "[Prestation]\r\nCode=V\r\n");
  ecrire_fichier(chemin("Types/Actes_Visite.par"), "ancien");
  const std::string question = w("Facture type existant déjà");
  struct Cas {
    const char* nom;
    std::string identifiant;
    std::vector<int32_t> reponses;  // message boxes
    int32_t resultat;
    std::string visite;  // Actes_Visite.par afterwards
    std::string boite;
  };
  // The order matters: the refusal must leave "ancien" in place for the acceptance to replace.
  // Answer 3 declines and 2 accepts. The refused names never get as far as a question.
  const std::vector<Cas> cas = {
      {"replace_refused", "Visite", {3}, 1, "ancien", question + "|Voulez-vous remplacer la facture type ?"},
      {"replace_accepted", "Visite", {2}, 0, "[Prestation]\r\nQuantite=1\r\nCode=V\r\n", question + "|Voulez-vous remplacer la facture type ?"},
      {"dot_dot", "../x", {}, 1, "", "Erreur de saisie|Facture non enregistr\xE9" "e"},
      {"slash", "a/b", {}, 1, "", "Erreur de saisie|Facture non enregistr\xE9" "e"},
      {"too_long", std::string(54, 'n'), {}, 1, "", "Erreur de saisie|Facture non enregistr\xE9" "e"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    for (int32_t r : c.reponses) coquille_.ajouter_reponse(r);
    char nom[128] = {};
    std::snprintf(nom, sizeof nom, "%s", c.identifiant.c_str());
    EXPECT_EQ(FactureType_Enregistrer(0, nom), c.resultat);
    // An empty expectation means the file is not checked. Otherwise only its beginning is
    // compared, since a saved template goes on with the remaining default keys.
    if (!c.visite.empty()) {
      EXPECT_EQ(lire_fichier(chemin("Types/Actes_Visite.par")).substr(0, c.visite.size()), c.visite);
    }
    // The replacement question goes through the shell and the refusals through the bridge, so the
    // place to look depends on whether an answer was scripted.
    const std::vector<std::string> vues = c.reponses.empty() ? erreurs() : boites();
    ASSERT_FALSE(vues.empty());
    EXPECT_EQ(vues.back(), c.boite);
  }
  // Both spellings that "../x" could have produced one level above the templates folder must be
  // absent.
  EXPECT_FALSE(existe(chemin("x.par")));
  EXPECT_FALSE(existe(chemin("Actes_x.par")));
}

// Walks through three states with valide left at 0: no invoice, one in progress that cannot be
// completed, and one that can. The last shows that an invoice in progress is enough for saving.
TEST_F(FacturesTypes, without_invoice_nothing_is_saved) {
  FacturesTypes_DefinirServices(espace());
  Espace::valide = 0;
  char nom[128] = "Visite";
  EXPECT_EQ(FactureType_Enregistrer(0, nom), 1);
  ASSERT_FALSE(erreurs().empty());
  EXPECT_EQ(erreurs().back(), w("Enregistrement facture type|Il manque la facture correspondante, "
                               "ou bien aucune facture n'est en cours de réalisation"));
  // An invoice in progress is completed first; its failure is reported.
  uint8_t zone[8] = {0x04, 0x4C, 0x00};
  ZoneFacture = {zone, sizeof zone, 3};
  Espace::finaliser = 1;
  EXPECT_EQ(FactureType_Enregistrer(0, nom), 1);
  EXPECT_EQ(erreurs().back(), "Enregistrement facture type|Erreur dans la finalisation de la facture en cours");
  // Completed: the source is the invoice summary of the interface folder.
  Espace::finaliser = 0;
  ecrire_fichier(chemin("Interf/Facture.par"), "[Prestation]\r\nCode=K\r\n");
  EXPECT_EQ(FactureType_Enregistrer(0, nom), 0);
  // 34 is the length of the expected beginning: 14 bytes for the section line, 12 for Quantite and
  // 8 for Code, line ends included.
  EXPECT_EQ(lire_fichier(chemin("Types/Actes_Visite.par")).substr(0, 34), "[Prestation]\r\nQuantite=1\r\nCode=K\r\n");
  Espace::valide = 1;
}

// ---------------------------------------------------------------------------------------------
// Re-reading a patient's invoice.

TEST_F(FacturesTypes, the_re_read_file_is_written_afresh_from_the_index) {
  // The target name joins the patient key and the current invoice number, which is why both the
  // services and IdFactureCourante_Definir are needed before the call.
  FacturesTypes_DefinirServices(espace());
  Espace::valide = 1;
  IdFactureCourante_Definir("000000042");
  const std::string cible = chemin("PS/Actes_DUPONT_JEAN_19700101_Facture_000000042.par");
  // A stale section planted in the target: it would survive if the new keys were merged into the
  // old file.
  ecrire_fichier(cible, "[Ancienne]\r\nCle=1\r\n");
  ecrire_fichier(chemin("FSE/File000000042.hif"), "[Prestation]\r\nCode=C\r\n[Facture]\r\nNumero=42\r\n");
  EXPECT_EQ(Facture_RelirePatient(0), 0);
  const std::string relu = lire_fichier(cible);
  EXPECT_EQ(relu.find("Ancienne"), std::string::npos) << relu;
  EXPECT_NE(relu.find("Code=C"), std::string::npos) << relu;
  EXPECT_NE(relu.find("Numero=42"), std::string::npos) << relu;
  struct stat s {};
  ASSERT_EQ(::stat(cible.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 077, 0u) << "a patient's data stay private";
  // Then loaded like a template.
  EXPECT_EQ(Actes_ChargerFichier("Actes_DUPONT_JEAN_19700101_Facture_000000042"), 1);
  // The load copies the bytes as they are, so the two files must be equal and not merely hold the
  // same keys.
  EXPECT_EQ(lire_fichier(actes()), relu);

  // The index gone, the data file of the back-up folder is the source.
  ::unlink(chemin("FSE/File000000042.hif").c_str());
  ecrire_fichier(chemin("FSEbak/File000000042.kob"), "[Sauvegarde]\r\nCle=2\r\n");
  EXPECT_EQ(Facture_RelirePatient(0), 0);
  EXPECT_NE(lire_fichier(cible).find("[Sauvegarde]"), std::string::npos);

  Espace::valide = 0;
  EXPECT_EQ(Facture_RelirePatient(0), 1);
  ASSERT_FALSE(erreurs().empty());
  EXPECT_EQ(erreurs().back(), "Relecture patient|Il manque la facture correspondante");
  Espace::valide = 1;
  // The current invoice number is global and TearDown does not reset it.
  IdFactureCourante_Definir("");
}

}  // namespace
