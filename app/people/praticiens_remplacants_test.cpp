/*
 * Drives the replacement dialog, the choice of a holder and command 36 against a scratch
 * application folder, then reads back RP.par, the main profile and the card zone. The fixture sets
 * the holder's [PS] section and the working date; each test then adds authorisations, queues the
 * answers a user would give and runs the operation through sur_travailleur. A dialog with no
 * queued answer ends as cancelled, which several tests rely on. Refusals are checked by comparing
 * zone bytes and file contents with copies taken beforehand.
 */
#include "praticiens_remplacants.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dialogue_essai_test.h"
#include "praticiens_essai_test.h"
#include "services_praticiens.h"
#include "zone_groupes.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using essai_praticiens::boites;
using essai_praticiens::carte_ps;
using essai_praticiens::cle_luhn;
using essai_praticiens::Octets;
using essai_praticiens::signalements;
using essai_praticiens::Situation;
using thelvane::cp1252::operator""_w1252;

const std::string kNumero = "0001234567";  // the replacing practitioner, without type and key
const std::string kTitreDlg = "Praticien remplaçant de 75112345"_w1252.c_str();

// The working date is fixed at 15/02/2024, so the periods written in the tests have a known
// position around it.
class Remplacants : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    ecrire(Ini_SectionParametres(), "Date_du_jour", "15/02/24");
    // The holder whose card was read.
    ecrire("PS", "Numéro"_w1252.c_str(), "75112345");
    ecrire("PS", "Clé"_w1252.c_str(), "2");
    ecrire("PS", "Nom", "TITULAIRE");
    ecrire("PS", "Prénom"_w1252.c_str(), "ANNE");
    // The holder's identifier ends in 9 while the replacing practitioner's card ends in 3. With
    // the same ten digits in both, that last digit tells whose identity a rewritten zone carries.
    ecrire("PS", "ADELI", ("8" + kNumero + "9").c_str());
    ecrire("PS", "Code_spécialité"_w1252.c_str(), "1");
    ecrire("PS", "Code_convention", "1");
    ecrire("PS", "Code_zone_tarifaire", "30");
    // Source of the number and key the dialog starts with: tests that fill neither control 500 nor
    // 501 still record kNumero. The key must be the computed one, or every plain confirmation
    // would be refused.
    ecrire("PS_Aux", "ADELI", ("8" + kNumero + cle_luhn(kNumero)).c_str());
  }
  std::string rp() { return (dossier_ / "RP.par"); }
  int32_t dialogue() {
    return sur_travailleur(coquille_, [] { return DlgPraticienRemplacant(0); });
  }
  // RP.par as DlgPraticienRemplacant leaves it for holder 75112345, with these dates.
  void autoriser(const char* debuts, const char* fins) {
    // Replaces the whole list, so a test needing several holders must write its own list after
    // calling this.
    ecrire("Titulaires", kNumero, "75112345", rp());
    for (const char* cle : {"Nom", "ADELI", "Code_convention", "Code_zone_tarifaire"})
      ecrire("75112345", cle, lire("PS", cle).c_str(), rp());
    ecrire("75112345", "Numéro"_w1252.c_str(), "75112345", rp());
    ecrire("75112345", "Code_spécialité"_w1252.c_str(), "1", rp());
    ecrire("75112345", "Raison_sociale_structure", "Maison de sante du grand boulevard", rp());
    // A null date must clear what an earlier call left: the period test calls this once per case,
    // and its undated case would otherwise inherit the January period before it.
    ecrire(kNumero, "Dates_1", debuts, rp());
    ecrire(kNumero, "Dates_2", fins, rp());
  }
  // The replacing practitioner's card: identifier kNumero + key, his own practice.
  Octets carte_remplacant() {
    essai_praticiens::Titulaire t;
    t.idnat = kNumero + "3";
    t.nom = "REMPLACANT";
    Situation s;
    s.numero = "92999999";
    s.specialite = "5";
    return carte_ps({s}, t);
  }
  // Takes z.size() as the used length before growing the buffer to `capacite`. The vector stays at
  // that capacity afterwards, so a caller must restore the original size before choosing again
  // with the same zone. The new length passes through int32_t because the worker's function
  // returns that type.
  uint64_t choisir(Octets& z, uint64_t capacite) {
    const uint64_t utilise = z.size();
    z.resize(capacite);
    return static_cast<uint64_t>(sur_travailleur(coquille_, [&] {
      return static_cast<int32_t>(ChoisirTitulaireRemplace(0, 1, z.data(), capacite, utilise));
    }));
  }
  // Reads field f of the first occurrence of group g, looking only at the u used bytes. The
  // "(absent)" text keeps a missing field distinct from an empty one.
  static std::string champ(const Octets& z, uint64_t u, int32_t g, int32_t f) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, 1, f, z.data(), u, &d, &l) == 0) return "(absent)";
    return std::string(reinterpret_cast<const char*>(d), l);
  }
};

TEST_F(Remplacants, the_holder_records_a_replacing_practitioner_once_in_a_private_file) {
  coquille_.ajouter_reponse_dialogue(kTitreDlg, confirmer({{903, "20240331"}}));
  EXPECT_EQ(dialogue(), 1);
  EXPECT_EQ(lire("Titulaires", kNumero, rp()), "75112345");
  EXPECT_EQ(lire("75112345", "Nom", rp()), "TITULAIRE");
  EXPECT_EQ(lire("75112345", "Code_zone_tarifaire", rp()), "30");
  EXPECT_EQ(lire(kNumero, "Dates_1", rp()), "15/02/2024") << "no start: the working date";
  EXPECT_EQ(lire(kNumero, "Dates_2", rp()), "31/03/2024");
  struct stat s{};
  ASSERT_EQ(::stat(rp().c_str(), &s), 0);
  // The mask 077 keeps the group and other permission bits, so the check fails if anyone but the
  // owner has access.
  EXPECT_EQ(s.st_mode & 077, 0u) << "RP.par copies the holder's identity";

  coquille_.ajouter_reponse_dialogue(kTitreDlg, confirmer({}));
  EXPECT_EQ(dialogue(), 1);
  EXPECT_EQ(lire("Titulaires", kNumero, rp()), "75112345") << "the same holder is kept once";
  // A second holder naming the same replacing practitioner: the number is appended to the list
  // after "+", and the dialog's title follows the number in the profile.
  ecrire("PS", "Numéro"_w1252.c_str(), "92123456");
  coquille_.ajouter_reponse_dialogue("Praticien remplaçant de 92123456"_w1252.c_str(),
                                     confirmer({{900, "20240301"}}));
  EXPECT_EQ(dialogue(), 1);
  EXPECT_EQ(lire("Titulaires", kNumero, rp()), "75112345+92123456");
  // The dates belong to the replacing practitioner's section, not to a holder, and confirming
  // replaces them: 15/02/2024 gives way to 01/03/2024 instead of becoming a "+" list.
  EXPECT_EQ(lire(kNumero, "Dates_1", rp()), "01/03/2024");
}

TEST_F(Remplacants, a_wrong_key_is_refused_and_empty_fields_write_nothing) {
  // Picks a digit sure to differ from the right key: '1' when the key is '0', otherwise '0'.
  const std::string faux = std::string(1, cle_luhn(kNumero)[0] == '0' ? '1' : '0');
  coquille_.ajouter_reponse_dialogue(kTitreDlg, confirmer({{501, faux}}));
  EXPECT_EQ(dialogue(), 0) << "refused, then cancelled";
  // The refusal shows the dialog a second time; nothing is queued for that one, so it is cancelled
  // and the result is 0.
  EXPECT_EQ(coquille_.dialogues_montres().size(), 2u);
  ASSERT_FALSE(boites().empty());
  EXPECT_NE(boites()[0].find("Erreur de saisie de la clé ou du numéro"_w1252.c_str()),
            std::string::npos);
  coquille_.ajouter_reponse_dialogue(kTitreDlg, confirmer({{500, ""}, {501, ""}}));
  EXPECT_EQ(dialogue(), 1);
  // Blank number and key count as a confirmation, hence the 1, yet RP.par gets no content.
  EXPECT_EQ(fichier(rp()), "");

  // A Corsican number: its "2A" checks as "21".
  const std::string corse = "2A12345678";
  // The key is computed on 2112345678, but the number is typed and stored with its letter, as
  // 2A12345678.
  std::string chiffres = corse;
  chiffres[1] = '1';
  coquille_.ajouter_reponse_dialogue(kTitreDlg,
                                     confirmer({{500, corse}, {501, cle_luhn(chiffres)}}));
  EXPECT_EQ(dialogue(), 1);
  EXPECT_EQ(lire("Titulaires", corse, rp()), "75112345");
}

TEST_F(Remplacants, the_authorisation_periods_decide_whether_the_card_is_rewritten) {
  struct Cas {
    const char* debuts;
    const char* fins;
    bool en_vigueur;
  };
  // Both bounds are included and a missing bound is open. With 15/02/2024 as the date, an end on
  // 15/02/2024 is still in force and an end on 14/02/2024 is not, even beside an unreadable start.
  // In the two-period case the second pair, 01/02 to 29/02, covers the date.
  const Cas cas[] = {
      {"01/01/2024", "31/01/2024", false},  // January only, working date in February
      {nullptr, nullptr, true},             // no date: in force at any date
      {"01/01/2024+01/02/2024", "31/01/2024+29/02/2024", true},
      {"01/03/2024", nullptr, false},
      {"01/02/2024", nullptr, true},
      {nullptr, "15/02/2024", true},
      {"pas une date", "14/02/2024", false},
  };
  ecrire("Remplacement", "75112345", "deja");  // the session is active: nothing asked
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.debuts ? c.debuts : "-") + " " + (c.fins ? c.fins : "-"));
    // The warnings pile up in a shared list, so each case starts from an empty one to count its
    // own.
    signalements().clear();
    autoriser(c.debuts, c.fins);
    Octets z = carte_remplacant();
    const Octets avant = z;
    const uint64_t u = choisir(z, avant.size() + 512);
    if (c.en_vigueur) {
      EXPECT_EQ(champ(z, u, 1, 6), "TITULAIRE");
      EXPECT_EQ(champ(z, u, 2, 9), "75112345");
      EXPECT_EQ(champ(z, u, 2, 14), "01") << "a recorded speciality 1 on two digits";
      EXPECT_EQ(champ(z, u, 2, 15), "30");
      EXPECT_EQ(champ(z, u, 2, 16), "001") << "no mileage zone: a 0 put in front";
      // The recorded identifier is 8, the ten digits, then 9; the zone's field takes it without
      // the leading 8.
      EXPECT_EQ(champ(z, u, 1, 3), kNumero + "9");
      EXPECT_TRUE(signalements().empty());
    } else {
      EXPECT_EQ(u, avant.size());
      // Compares the original bytes only, since z has grown by 512 bytes of spare room.
      EXPECT_TRUE(std::equal(avant.begin(), avant.end(), z.begin()));
      ASSERT_EQ(signalements().size(), 1u);
      EXPECT_EQ(signalements()[0],
                "Avertissement|Autorisations de remplacement non effectives à la date du jour"_w1252
                    .c_str());
    }
  }
}

TEST_F(Remplacants, answering_non_or_lacking_room_leaves_zone_profile_and_files_unchanged) {
  // No dates means in force, so the outcome depends only on the answer given or on the room
  // available.
  autoriser(nullptr, nullptr);
  Octets z = carte_remplacant();
  const Octets avant = z;
  const std::string profil_avant = fichier(Chemin_ProfilPrincipal());
  const std::string rp_avant = fichier(rp());
  coquille_.ajouter_reponse(3);  // "Non" to the activation question
  EXPECT_EQ(choisir(z, avant.size() + 512), avant.size());
  EXPECT_TRUE(std::equal(avant.begin(), avant.end(), z.begin()));
  EXPECT_EQ(fichier(Chemin_ProfilPrincipal()), profil_avant);
  EXPECT_EQ(fichier(rp()), rp_avant);

  // A zone without room for the holder's longer identity: refused before anything is asked.
  Octets juste = carte_remplacant();
  EXPECT_EQ(choisir(juste, juste.size()), avant.size());
  EXPECT_TRUE(std::equal(avant.begin(), avant.end(), juste.begin()));
  EXPECT_EQ(fichier(Chemin_ProfilPrincipal()), profil_avant);

  // "Oui": the session activated and the replacing practitioner's own identity kept.
  coquille_.ajouter_reponse(2);
  // choisir left z at its enlarged size; the copy brings back both the bytes and the length it
  // takes as used.
  z = avant;
  const uint64_t u = choisir(z, avant.size() + 512);
  EXPECT_NE(u, avant.size());
  EXPECT_EQ(lire("Remplacement", "75112345"), kNumero);
  EXPECT_EQ(lire("PS", "Nom_origine"), "REMPLACANT");
  // The card's own identifier, ending in 3, is kept with its leading 8, so the identity survives
  // the rewrite of the zone.
  EXPECT_EQ(lire("PS", "Idnat_origine"), "8" + kNumero + "3");
}

TEST_F(Remplacants, several_holders_are_chosen_in_a_dialog_and_removed_one_by_one) {
  autoriser(nullptr, nullptr);
  // Only the second holder's session is active, so choosing that one raises no activation
  // question.
  ecrire("Remplacement", "92123456", "deja");
  ecrire("Titulaires", kNumero, "75112345+92123456", rp());
  ecrire("92123456", "Nom", "SECOND", rp());
  const std::string titre = "Choix d'un titulaire à remplacer"_w1252.c_str();
  Octets z = carte_remplacant();
  const uint64_t taille = z.size();
  EXPECT_EQ(choisir(z, taille + 512), taille) << "cancelled";
  std::string liste;
  coquille_.ajouter_reponse_dialogue(titre, confirmer({{500, "92123456"}}));
  z.resize(taille);
  char t[256] = {};
  // Called without choisir because a second function must read the list while the dialog is on
  // screen. The items come in the order of RP.par.
  const uint64_t u = static_cast<uint64_t>(sur_travailleur(
      coquille_,
      [&] {
        z.resize(taille + 512);
        return static_cast<int32_t>(ChoisirTitulaireRemplace(0, 1, z.data(), z.size(), taille));
      },
      [&] { Dlg_LireSaisieListe(0, t, sizeof t); }));
  EXPECT_STREQ(t, "75112345+92123456");
  EXPECT_EQ(champ(z, u, 1, 6), "SECOND");

  SupprimerTitulaire(kNumero.c_str(), "75112345");
  EXPECT_EQ(lire("Titulaires", kNumero, rp()), "92123456");
  EXPECT_EQ(fichier(rp()).find("[75112345]"), std::string::npos);
}

TEST_F(Remplacants, command_36_is_refused_to_a_replacing_practitioner_and_to_a_biologist) {
  // The service table and the handler of command 36 are global; the copy is put back at the end so
  // that later tests find them as they were.
  const ServicesPraticiens avant = ServicesPraticiens_EnPlace();
  PraticiensRemplacants_Installer();
  EXPECT_EQ(ServicesPraticiens_EnPlace().ChoisirTitulaireRemplace, &ChoisirTitulaireRemplace);
  struct Cas {
    Situation situation;
    std::string message;  // empty: the dialog opens
  };
  Situation remplacant, biologiste, titulaire;
  remplacant.numero_rp = "75112345";
  remplacant.cle_rp = "2";
  biologiste.specialite = "30";
  const Cas cas[] = {
      {remplacant, "Paramétrage impossible de la part d'un remplaçant"_w1252.c_str()},
      {biologiste, "Paramétrage impossible de la part d'un biologiste"_w1252.c_str()},
      {titulaire, ""},
  };
  for (const Cas& c : cas) {
    boites().clear();
    Octets z = carte_ps({c.situation});
    // ZonePS points into the local z, so the command must finish before z goes out of scope at the
    // end of the case.
    ZonePS = {z.data(), z.size(), z.size(), 1};
    sur_travailleur(coquille_, [] {
      Commande_Gestionnaire(36)(0, 36);
      return 0;
    });
    if (!c.message.empty()) {
      ASSERT_EQ(boites().size(), 1u);
      EXPECT_NE(boites()[0].find(c.message), std::string::npos)
          << boites()[0];
    } else {
      EXPECT_TRUE(boites().empty());
      // With no answer queued the dialog is cancelled, but it is still recorded as shown, which is
      // enough to prove the command went through.
      EXPECT_EQ(coquille_.dialogues_montres().back().first, kTitreDlg) << "the holder's dialog";
    }
  }
  ZonePS = {};
  Commande_DefinirGestionnaire(36, nullptr);
  ServicesPraticiens_Definir(avant);
}

}  // namespace
