#include "droits_manuels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "commande.h"
#include "services_pont.h"
#include "dialogue_patient_essai_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

// Two beneficiaries; the first with two coverage periods, the second edited nowhere.
const std::string kZone =
    "104|A||B|||||||||19750601|1|0|1|20260101|20261231|\n"
    "106|20260101|20260630|0|0103\n"
    "106|20260701|20261231|2|0101\n"
    "104|C||D|||||||||19800101|1|0||||\n"
    "106|20260101|20261231|0|0000\n";

struct Zone {
  Octets octets;
  uint64_t utilise;
  explicit Zone(const std::string& texte, uint64_t marge = 128) : octets(depuis_texte(texte)) {
    utilise = octets.size();
    octets.resize(utilise + marge);
  }
  std::string texte() const { return vers_texte(octets.data(), utilise); }
};

TEST(DroitsManuels, each_edit_writes_its_fields_and_its_marker_in_the_beneficiarys_block) {
  struct Cas {
    const char* nom;
    int32_t (*edition)(Zone&);
    int32_t attendu;
    const char* avant;  // text replaced in the zone
    const char* apres;
  };
  const Cas cas[] = {
      {"ald forced", [](Zone& z) { return Beneficiaire_ForcerALD(1, z.octets.data(), z.octets.size(), &z.utilise); },
       1, "106|20260101|20260630|0|0103\n106|20260701|20261231|2|0101\n",
       "106|20260101|20260630|1|0103\n106|20260701|20261231|2|0101\n113|A||\n"},
      {"service", [](Zone& z) { return Beneficiaire_DefinirServiceAMO(1, 13, "01/01/26", "15/06/2026", z.octets.data(), z.octets.size(), &z.utilise); },
       1, "|1|20260101|20261231|\n", "|13|202601010000|202606150000|\n"},
      {"maternity closed", [](Zone& z) { return Beneficiaire_FermerSituationMaternite(1, "15/05/26", z.octets.data(), z.octets.size(), &z.utilise); },
       1, "106|20260101|20260630|0|0103\n106|20260701|",
       "106|20260101|202605150000|0|0103\n106|20260516|"},
      {"maternity lengthened", [](Zone& z) { return Beneficiaire_FermerSituationMaternite(1, "15/08/26", z.octets.data(), z.octets.size(), &z.utilise); },
       0, "", ""},
  };
  for (const Cas& c : cas) {
    Zone z(kZone);
    EXPECT_EQ(c.edition(z), c.attendu) << c.nom;
    std::string attendu = kZone;
    if (c.avant[0] != '\0') attendu.replace(attendu.find(c.avant), std::string(c.avant).size(), c.apres);
    const std::string t = z.texte();
    if (std::string(c.nom) == "service") {
      // The marker closes the first block.
      attendu.insert(attendu.find("104|C"), "113|||S\n");
    }
    if (std::string(c.nom) == "maternity closed")
      attendu.insert(attendu.find("104|C"), "113||M|\n");
    EXPECT_EQ(t, attendu) << c.nom;
  }
}

TEST(DroitsManuels, an_edit_without_room_changes_nothing_and_an_existing_marker_stays) {
  Zone pleine(kZone, 0);
  const std::string avant = pleine.texte();
  EXPECT_EQ(Beneficiaire_ForcerALD(1, pleine.octets.data(), pleine.octets.size(), &pleine.utilise), 0);
  EXPECT_EQ(Beneficiaire_DefinirServiceAMO(1, 13, "", "", pleine.octets.data(), pleine.octets.size(), &pleine.utilise), 0);
  EXPECT_EQ(pleine.texte(), avant);
  // A block already marked "S" gets its codes forced but no "A".
  Zone z(kZone);
  ASSERT_EQ(Beneficiaire_DefinirServiceAMO(1, 13, "", "", z.octets.data(), z.octets.size(), &z.utilise), 1);
  ASSERT_EQ(Beneficiaire_ForcerALD(1, z.octets.data(), z.octets.size(), &z.utilise), 1);
  EXPECT_NE(z.texte().find("106|20260101|20260630|1|0103\n106|20260701|20261231|2|0101\n113|||S\n"),
            std::string::npos)
      << z.texte();
}

using DialogueServiceAMO = thelvane::test::EssaiDialoguePatient;

TEST_F(DialogueServiceAMO, the_service_dialog_takes_the_chosen_label_and_ends_the_code_at_the_working_date) {
  thelvane::test::ecrire_fichier(dossier_ / "Codserv.tab",
                                 "Codes service\r\nVersion: 1\r\n#DEBUT\r\n01,Code un\r\n"
                                 "13,ACS B\r\n#FIN\r\n");
  Zone z(kZone);
  const std::string avant_texte = z.texte();
  auto dialogue = [&](const char* reponse) {
    return repondre(reponse, [&] {
      return ServiceAMO_Dialogue(0, z.octets.data(), z.octets.size(), &z.utilise);
    });
  };
  EXPECT_EQ(dialogue("Données pour service AMO|500=ACS B|Annuler\n"), 1);
  EXPECT_EQ(z.texte(), avant_texte);
  EXPECT_EQ(dialogue("Données pour service AMO|500=ACS B|OK\n"), 1);
  EXPECT_NE(z.texte().find("|13|20260101|202606150000|\n"), std::string::npos) << z.texte();
  EXPECT_NE(z.texte().find("113|||S\n104|C"), std::string::npos) << z.texte();
}

class DialogueDroitsAMO : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    thelvane::test::ecrire_fichier(dossier_ / "Libsit.tab",
                                   "Situations\r\nVersion: 1\r\n#DEBUT\r\n03,Maternite\r\n#FIN\r\n");
  }
  // Runs the dialog on `z` with one scripted answer (controls and button).
  int32_t repondre(Zone& z, const std::string& reponse) {
    return EssaiDialoguePatient::repondre("Données droits patient pour AMO|" + reponse + "\n", [&] {
      return DroitsPatientAMO_Dialogue(0, z.octets.data(), z.octets.size(), &z.utilise);
    });
  }
};

TEST_F(DialogueDroitsAMO, scripted_answers_give_the_expected_rights_dumps) {
  // Dates 900 + 3 j (start 2k-2, end 2k-1 of period k), ALD boxes 600 + k - 1, situation codes
  // 700 + k - 1, the service code last (702).
  struct Cas {
    const char* nom;
    const char* reponse;
    std::vector<std::pair<std::string, std::string>> remplacements;  // in the first block
  };
  const Cas cas[] = {
      {"cancelled", "903=15/05/2026|600=1|702=13|Annuler", {}},
      {"nothing changed", "OK", {}},
      // A regular period (0101) keeps its end, and the start shown for it is not written while no
      // end before it moved.
      {"end of a regular period", "906=01/06/2026|909=30/11/2026|OK", {}},
      // The box of a period already in ALD (code 2) changes nothing.
      {"ald box of an ald period", "601=1|OK", {}},
      {"maternity end moved, ald forced, service changed",
       "903=15/05/2026|906=16/05/2026|909=30/11/2026|600=1|702=13|OK",
       {{"|1|20260101|20261231|\n", "|13|20260101|202606150000|\n"},
        {"106|20260101|20260630|0|0103\n106|20260701|",
         "106|20260101|202605150000|1|0103\n106|202605160000|"},
        {"|2|0101\n", "|2|0101\n113|A|M|S\n"}}},
      {"maternity end moved alone", "903=20/06/2026|906=21/06/2026|OK",
       {{"106|20260101|20260630|0|0103\n106|20260701|",
         "106|20260101|202606200000|0|0103\n106|202606210000|"},
        {"|2|0101\n", "|2|0101\n113||M|\n"}}},
      {"service alone", "702=2|OK",
       {{"|1|20260101|20261231|\n", "|2|20260101|202606150000|\n"},
        {"|2|0101\n", "|2|0101\n113|||S\n"}}},
  };
  for (const Cas& c : cas) {
    Zone z(kZone);
    EXPECT_EQ(repondre(z, c.reponse), 1) << c.nom;
    std::string attendu = kZone;
    for (const auto& [avant, apres] : c.remplacements) {
      const std::size_t p = attendu.find(avant);
      ASSERT_NE(p, std::string::npos) << c.nom << ": " << avant;
      attendu.replace(p, avant.size(), apres);
    }
    EXPECT_EQ(z.texte(), attendu) << c.nom;
  }
  // A zone without room for the edits is left as it was.
  Zone pleine(kZone, 0);
  const std::string avant = pleine.texte();
  EXPECT_EQ(repondre(pleine, "903=15/05/2026|600=1|702=13|OK"), 1);
  EXPECT_EQ(pleine.texte(), avant);
}

TEST_F(DialogueDroitsAMO, command_48_edits_the_patients_rights_and_needs_the_card_read) {
  DroitsManuels_Installer();
  WritePrivateProfileString("R\xE9pertoires", "Interface", dossier_.chemin().c_str(),
                            Chemin_ProfilPrincipal());
  auto commande = [&](const char* reponse) {
    return EssaiDialoguePatient::repondre(reponse, [] {
      KOB_Command(0, 48);
      return 1;
    });
  };
  // Without the card's zones: told to read the card (the patient light red), no dialog.
  static std::vector<std::string> messages;
  messages.clear();
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
    messages.push_back(std::string(titre) + "|" + texte);
    return 1;
  };
  const ServicesPont avant = Pont_DefinirServices(pont);
  commande("");
  Pont_DefinirServices(avant);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Saisie des donn\xE9" "es AMO|Carte Orbile non lue");
  EXPECT_EQ(coquille_.etat(20), std::make_pair(2, 2));
  // With them: the scripted answer edits the rights zone in place.
  Zone carte("5|A||B||19750601|1|0\n");
  Zone droits(kZone);
  ZoneCartePatient = ZoneGroupes{carte.octets.data(), carte.octets.size(), carte.utilise, 0};
  ZoneDroitsPatient = ZoneGroupes{droits.octets.data(), droits.octets.size(), droits.utilise, 0};
  commande("Données droits patient pour AMO|600=1|OK\n");
  droits.utilise = ZoneDroitsPatient.utilise;
  ZoneCartePatient = ZoneGroupes{};
  ZoneDroitsPatient = ZoneGroupes{};
  EXPECT_NE(droits.texte().find("106|20260101|20260630|1|0103\n"), std::string::npos) << droits.texte();
  EXPECT_NE(droits.texte().find("113|A||\n104|C"), std::string::npos) << droits.texte();
}

TEST(DroitsAMOChangement, a_moved_date_moves_its_neighbour_once) {
  // Two periods: dates 0..3 are start 1, end 1, start 2, end 2 (controls 900, 903, 906, 909).
  int64_t dates[4] = {20260101, 20260630, 20260701, 20261231};
  char sortie[32] = {};
  auto changer = [&](int32_t controle) {
    std::memset(sortie, 0, sizeof sortie);
    return DroitsPatientAMO_SurChangement(controle, 0, 0, nullptr, 0, 0, 0, nullptr, 0, 0, 0,
                                          nullptr, 0, 0, 0, nullptr, 0, 1, 900, dates, 4, sortie,
                                          sizeof sortie);
  };
  auto liste = [&] {
    int32_t id = 0;
    std::memcpy(&id, sortie, sizeof id);
    return id;
  };
  dates[1] = 20260515;
  EXPECT_EQ(changer(903), 1);
  EXPECT_EQ(dates[2], 20260516);
  EXPECT_EQ(liste(), -906);
  // The notifications of its own change are ignored, three of them.
  dates[2] = 20260601;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(changer(906), 0);
  EXPECT_EQ(dates[1], 20260515);
  // A start moved: the previous period ends the day before (across a month).
  EXPECT_EQ(changer(906), 1);
  EXPECT_EQ(dates[1], 20260531);
  EXPECT_EQ(liste(), -903);
  for (int i = 0; i < 3; ++i) changer(900);
  // The first start and the last end move nothing; nor does a neighbour already right.
  const int64_t copie[4] = {dates[0], dates[1], dates[2], dates[3]};
  dates[0] = 20251201;
  EXPECT_EQ(changer(900), 0);
  dates[3] = 20270101;
  EXPECT_EQ(changer(909), 0);
  EXPECT_EQ(changer(906), 0);
  EXPECT_EQ(dates[1], copie[1]);
  EXPECT_EQ(dates[2], copie[2]);
  // Other controls are ignored.
  EXPECT_EQ(changer(700), 0);
  EXPECT_EQ(changer(901), 0);
}

}  // namespace
