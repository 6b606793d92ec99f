/*
 * Runs the prescription entry against a test workstation, with values put into the main profile or
 * a flux file and results read back from the same keys. The hidden path is used for the checks,
 * the written values and the history, since it needs no answers; scripted dialogs cover
 * confirmation, cancel and the layout chosen by command 932. Global settings, the command mode and
 * the practitioner data are shared with the code under test, so the tests set them before an entry
 * and the fixture or the test puts several of them back.
 */
#include "prescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configuration_demarrage.h"
#include "dialogue_essai_test.h"
#include "erreurs_kob.h"
#include "praticiens_essai_test.h"

namespace {

using essai_praticiens::boites;
using essai_praticiens::cle_luhn;
using thelvane::cp1252::operator""_w1252;

const std::string kSection = "Prescription";
// Computed with the helper, so a test that changes the number can get the matching key the same
// way.
const std::string kCle = cle_luhn("12345678");
const std::string kRpps = "1000123456";
const std::string kCleRpps = cle_luhn(kRpps);
const std::string kTitreChamp = "Champ de donnée Actes - Prescription invalide"_w1252.c_str();

// Adds to the base workstation a small origins table, strict syntax and an empty retained error.
// The base is set up first because the table is written into its folder, and torn down last.
class Prescription : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    // Origins of a prescription: the practitioner's own (T), another one's (O), a hospital (S).
    thelvane::test::ecrire_fichier(
        dossier_ / "Tables/Orgpresc.tab",
        "Origines de prescription\r\nVersion: 1\r\n#DEBUT\r\nT,Prescripteur traitant\r\n"
        "O,Autre prescripteur\r\nS,Hopital\r\n#FIN\r\n");
    // Strict syntax is forced so that a missing date leaves the field empty and is reported;
    // otherwise today's date would fill it. The former setting is kept for TearDown because the
    // settings object is global.
    stricte_ = Configuration_Reglages().syntaxe_stricte;
    Configuration_Reglages().syntaxe_stricte = 1;
    ErreurRetenue = ErreurRetenueKOB{};
  }
  void TearDown() override {
    Configuration_Reglages().syntaxe_stricte = stricte_;
    ErreurRetenue = ErreurRetenueKOB{};
    PosteEssai::TearDown();
  }

  // The main profile's [Prescription] with these keys only (the history kept).
  void prescription(const std::vector<std::pair<std::string, std::string>>& cles) {
    for (const char* k : {"Date", "Numero", "Cle", "Code_specialite", "Numero_RPPS", "Cle_RPPS",
                          "Structure", "Condition_exercice", "Origine"})
      ecrire(kSection, k, nullptr);
    for (const auto& [k, v] : cles) ecrire(kSection, k, v.c_str());
  }
  // Smallest set that passes: RPPS, structure and origin may be empty, and the condition of
  // practice defaults to "Libéral" when its key is missing.
  static std::vector<std::pair<std::string, std::string>> valide() {
    return {{"Date", "05/03/26"}, {"Numero", "12345678"}, {"Cle", kCle},
            {"Code_specialite", "1"}};
  }
  // Hidden entry: the second character of the command parameter.
  int32_t cachee(int32_t origine, int32_t liberal) {
    // The boxes of an earlier call are dropped as well, so message() reports this entry alone.
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "-H");
    boites().clear();
    return DialoguePrescription(0, origine, liberal);
  }
  int32_t montree(const std::string& reponse, int32_t origine, int32_t liberal) {
    // A "-H" left by cachee would keep the dialog from being shown. The answers are queued before
    // the call because the dialog consumes them while the entry is still running.
    szParam_KOB[0] = '\0';
    for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(reponse))
      coquille_.ajouter_reponse_dialogue(titre, r);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    return essai_dialogue::sur_travailleur(
        coquille_, [&] { return DialoguePrescription(0, origine, liberal); });
  }
  // Last box shown, or "(none)", so that a failure text says clearly when nothing was reported.
  std::string message() const {
    return boites().empty() ? "(none)" : boites().back();
  }

  int32_t stricte_ = 1;
};

TEST_F(Prescription, the_hidden_checks_accept_or_report_the_first_fault) {
  const std::string erreur = kTitreChamp + "|";
  struct Cas {
    std::vector<std::pair<std::string, std::string>> changes;
    int32_t origine, liberal;
    std::string attendu;  // "" accepted, else "title|text|flags" of the report
  };
  const std::string cle_corse = cle_luhn("11345678");
  // Differs from kCle whatever digit that is. It may still equal the RPPS key, which is why the
  // RPPS case below switches to "9" then.
  const std::string cle_fausse = kCle == "0" ? "1" : "0";
  // The cases cover both levels of the hidden path: texts naming a field come from its validity
  // check, the others from the validation callback. "Salarié" is refused under the restriction,
  // while the letter "S" passes without it.
  const Cas cas[] = {
      {{}, 0, 1, ""},
      // A second character 'A' is read as '1' for the key.
      {{{"Numero", "1A345678"}, {"Cle", cle_corse}}, 0, 1, ""},
      {{{"Cle", cle_fausse}}, 0, 1, erreur + "Erreur de saisie de la clé ou du numéro"_w1252.c_str()},
      // The number's length is stored first, the key's fault then stored over it.
      {{{"Numero", "1234567"}}, 0, 1, erreur + "Erreur de saisie de la clé ou du numéro"_w1252.c_str()},
      {{{"Numero_RPPS", kRpps}, {"Cle_RPPS", kCleRpps}}, 0, 1, ""},
      {{{"Numero_RPPS", kRpps}, {"Cle_RPPS", cle_fausse == kCleRpps ? "9" : cle_fausse}},
       0, 1, erreur + "Erreur de saisie de la clé ou du numéro RPPS"_w1252.c_str()},
      // 36 is not among the specialities offered: the field starts empty.
      {{{"Code_specialite", "36"}}, 0, 1, erreur + "Erreur de saisie Spécialité"_w1252.c_str()},
      {{{"Date", ""}}, 0, 1, erreur + "Erreur de saisie Date"},
      {{{"Condition_exercice", "Salarié"_w1252.c_str()}}, 0, 1,
       erreur + "Erreur de saisie de la condition d'exercice"},
      {{{"Condition_exercice", "S"}}, 0, 0, ""},
      {{{"Structure", "CAB-1"}}, 0, 1,
       erreur + "Erreur de saisie de la structure - caractères illicites"_w1252.c_str()},
      {{{"Origine", "S"}}, 1, 0, ""},
      {{{"Origine", "Z"}}, 1, 0,
       erreur + "Origine de prescription choisie non connue ou non référencée"_w1252.c_str()},
      {{{"Structure", "CAB-1"}}, 1, 0,  // the origin check answers last
       erreur + "Erreur de saisie de la structure - caractères illicites"_w1252.c_str()},
  };
  for (const Cas& c : cas) {
    auto cles = valide();
    for (const auto& [k, v] : c.changes) {
      // A change replaces the key of the valid set when it is there and is added otherwise, so a
      // case lists just what differs.
      bool remplace = false;
      for (auto& e : cles)
        if (e.first == k) e.second = v, remplace = true;
      if (!remplace) cles.emplace_back(k, v);
    }
    prescription(cles);
    const int32_t r = cachee(c.origine, c.liberal);
    if (c.attendu.empty()) {
      EXPECT_EQ(r, 1) << c.changes.size() << " " << message();
      EXPECT_TRUE(boites().empty()) << message();
    } else {
      EXPECT_EQ(r, 0) << c.attendu;
      // The 8 at the end is the flag value the entry gives to its message box, so the flags are
      // checked with the title and text.
      EXPECT_EQ(message(), c.attendu + "|8");
    }
  }
}

TEST_F(Prescription, an_accepted_prescription_is_written_dated_and_its_prescriber_kept) {
  // The stored forms differ from the given ones on purpose: a year of four digits, a speciality
  // without its leading zero and a structure in lower case. The missing condition checks that the
  // default is written too.
  prescription({{"Date", "05/03/2026"}, {"Numero", "1A345678"}, {"Cle", cle_luhn("11345678")},
                {"Code_specialite", "7"}, {"Structure", "cab 1"}, {"Origine", "O"}});
  ASSERT_EQ(cachee(1, 0), 1) << message();
  EXPECT_EQ(lire(kSection, "Date"), "05/03/26");
  EXPECT_EQ(lire(kSection, "Numero"), "1A345678");
  EXPECT_EQ(lire(kSection, "Code_specialite"), "07");
  EXPECT_EQ(lire(kSection, "Structure"), "CAB 1");
  EXPECT_EQ(lire(kSection, "Condition_exercice"), "Libéral"_w1252.c_str());
  EXPECT_EQ(lire(kSection, "Origine"), "O");
  const std::string item = "1A345678" + cle_luhn("11345678") + " [07]";
  EXPECT_EQ(lire(kSection, "Prescripteurs"), item);
  // Without the origin field the key goes; the same prescriber with another speciality adds
  // nothing, a new one is appended.
  prescription({{"Date", "05/03/26"}, {"Numero", "1A345678"}, {"Cle", cle_luhn("11345678")},
                {"Code_specialite", "1"}, {"Origine", "O"}});
  ASSERT_EQ(cachee(0, 1), 1) << message();
  EXPECT_EQ(lire(kSection, "Origine"), "(none)");
  EXPECT_EQ(lire(kSection, "Prescripteurs"), item);
  prescription(valide());
  ASSERT_EQ(cachee(0, 1), 1) << message();
  EXPECT_EQ(lire(kSection, "Prescripteurs"), item + "+12345678" + kCle + " [01]");
}

TEST_F(Prescription, a_full_prescriber_list_stays_as_it_was) {
  // 4 090 characters: one more item would pass the key's 4 095.
  std::string liste;
  while (liste.size() + 14 <= 4090) liste += (liste.empty() ? "" : "+") + std::string("87654321") + "0 [01]";
  // The loop stops at 272 items and 4 079 characters; a '+' and ten X bring the list to 4 090. The
  // new item needs 15 with its '+', which would make 4 105.
  liste += "+" + std::string(4090 - liste.size() - 1, 'X');
  ASSERT_EQ(liste.size(), 4090u);
  ecrire(kSection, "Prescripteurs", liste.c_str());
  prescription(valide());
  // The entry still succeeds: a full history stops the append, not the prescription, and the
  // number is written as usual.
  ASSERT_EQ(cachee(0, 1), 1) << message();
  EXPECT_EQ(lire(kSection, "Numero"), "12345678");
  // Larger than the 4 096 characters of the key, so the comparison sees the whole list.
  char t[8192];
  GetPrivateProfileString(kSection.c_str(), "Prescripteurs", "", t, sizeof t,
                          Chemin_ProfilPrincipal());
  EXPECT_EQ(std::string(t), liste);
}

TEST_F(Prescription, the_acts_flux_is_the_source_and_without_it_the_flags_are_cleared) {
  thelvane::test::ecrire_fichier(interface("OBActes.par"),
                                 "[Prescription]\r\nDate=01/02/26\r\nNumero=12345678\r\nCle=" +
                                     kCle + "\r\nCode_specialite=21\r\n");
  // The main profile is emptied, so an accepted entry proves that the values came from the flux;
  // its number must still be missing afterwards.
  prescription({});
  // Both flags are set, 0x50 together. They survive while the flux file exists; once it is removed
  // the next entry clears both and reads the main profile.
  Mode_KOB = 0x10 | 0x40;
  ASSERT_EQ(cachee(0, 1), 1) << message();
  EXPECT_EQ(lire(kSection, "Code_specialite", interface("OBActes.par")), "21");
  EXPECT_EQ(lire(kSection, "Numero"), "(none)");
  EXPECT_EQ(Mode_KOB, 0x50u);
  ::unlink(interface("OBActes.par").c_str());
  prescription(valide());
  ASSERT_EQ(cachee(0, 1), 1) << message();
  EXPECT_EQ(Mode_KOB, 0u);
  EXPECT_EQ(lire(kSection, "Numero"), "12345678");
}

TEST_F(Prescription, the_dialog_is_answered_and_a_cancel_deletes_the_keys) {
  prescription(valide());
  // Confirmed with another speciality label.
  ASSERT_EQ(montree("Définir la prescription|502=Sage-femme|OK\n", 0, 1), 1) << message();
  EXPECT_EQ(lire(kSection, "Code_specialite"), "21");
  EXPECT_EQ(lire(kSection, "Date"), "05/03/26");
  struct Cas {
    int32_t liberal;
    int32_t erreur;
    int32_t attendu;
  };
  // A cancel answers 1 just under the restriction with no error retained. The keys are deleted in
  // all three cases, so each starts again from a valid prescription.
  for (const Cas c : {Cas{1, 0, 1}, Cas{1, 1, 0}, Cas{0, 0, 0}}) {
    prescription(valide());
    ErreurRetenue.presente = c.erreur;
    EXPECT_EQ(montree("Définir la prescription|Annuler\n", 0, c.liberal), c.attendu);
    EXPECT_EQ(lire(kSection, "Numero"), "(none)");
    EXPECT_EQ(lire(kSection, "Date"), "05/03/26");  // the date is not a prescription key
  }
}

TEST_F(Prescription, command_932_asks_by_the_practitioner_class) {
  Prescription_Installer();
  struct Cas {
    std::string specialite;
    int32_t textes;         // 9 with the origin field
    std::string conditions;  // the conditions offered
  };
  // The practitioner's own speciality is tested here, not the prescriber's, so 30 can be used
  // although the dialog's list does not offer it.
  const Cas cas[] = {
      {"01", 8, "Libéral"_w1252.c_str()},                    // restricted, no origin
      {"24", 8, "Libéral+Salarié+Bénévole"_w1252.c_str()},  // auxiliary: neither
      {"30", 9, "Libéral+Salarié+Bénévole"_w1252.c_str()},  // laboratory: the origin
  };
  for (const Cas& c : cas) {
    essai_praticiens::Situation s;
    s.specialite = c.specialite;
    thelvane::test::Octets carte = essai_praticiens::carte_ps({s});
    // ZonePS points into carte, which lives for one turn of the loop; it has to be set again each
    // time and reset after the last turn.
    ZonePS = ZoneGroupes{carte.data(), carte.size(), carte.size(), 0};
    prescription(valide());
    int32_t textes = 0;
    std::string conditions;
    for (auto& [titre, r] :
         thelvane::coquille::lire_reponses_dialogues("Définir la prescription|Annuler\n"))
      coquille_.ajouter_reponse_dialogue(titre, r);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    // The first function runs the command, and the second reads the texts and the list while the
    // dialog is open, because the model is cleared when it ends.
    essai_dialogue::sur_travailleur(
        coquille_,
        [] {
          Commande_Gestionnaire(932)(0, 932);
          return 0;
        },
        [&] {
          textes = Dlg_NombreTextes();
          char l[256] = {};
          Dlg_LireSaisieListe(6, l, sizeof l);
          conditions = l;
        });
    EXPECT_EQ(textes, c.textes) << c.specialite;
    EXPECT_EQ(conditions, c.conditions) << c.specialite;
  }
  ZonePS = ZoneGroupes{};
  // Removes the handler from the command table, so that later tests do not find it installed.
  Commande_DefinirGestionnaire(932, nullptr);
}

}  // namespace
