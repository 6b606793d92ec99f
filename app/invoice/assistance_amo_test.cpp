#include "assistance_amo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commande.h"
#include "dialogue_essai_test.h"
#include "erreurs_kob.h"
#include "praticiens_essai_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using essai_praticiens::boites;
using essai_praticiens::signalements;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

// One act: its header 1600 and its detail group 1610 (fee in field 6, AMO amount in field 14).
std::string acte(int n, const std::string& code, int honoraires, int amo) {
  const std::string k = std::to_string(n);
  return "1600|" + k + "|1610|" + k + "||||||||||\n" + "1610|" + k + "|202606150000|0|" + code +
         "||" + std::to_string(honoraires) + "||100|1|0||" + std::to_string(honoraires) + "|70|" +
         std::to_string(amo) + "||\n";
}
// The totals: the fees in field 2, the AMO total in field 3.
std::string totaux(int depense, int amo) {
  return "1910||" + std::to_string(depense) + "|" + std::to_string(amo) + "|||\n";
}

class AssistanceAMO : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    ErreurRetenue = ErreurRetenueKOB{};
    tampon_.assign(65536, 0);
  }
  void TearDown() override {
    ZoneFacture = {};
    ErreurRetenue = ErreurRetenueKOB{};
    PosteEssai::TearDown();
  }
  void facture(const std::string& texte) {
    const Octets z = thelvane::test::depuis_texte("1100|0|0\n1440|||\n" + texte);
    std::copy(z.begin(), z.end(), tampon_.begin());
    ZoneFacture = {tampon_.data(), tampon_.size(), z.size()};
  }
  std::string zone() const { return thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise); }
  Octets octets() const {
    return Octets(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  }
  std::string actes() { return interface("Actes.par"); }
  // The list a host program drops into the act flux (on disk, as the host leaves it).
  void liste(const std::string& valeur) {
    ecrire("AMO", "Montant_remboursable", thelvane::test::utf8_vers_w1252(valeur).c_str(), actes());
    Ini_ViderSiModifie(actes().c_str());
  }
  int32_t avec_reponses(const std::string& reponses, int32_t (*f)(int64_t)) {
    for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(titre, r);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    return essai_dialogue::sur_travailleur(coquille_, [&] { return f(7); });
  }

  std::vector<uint8_t> tampon_;
};

// The amounts list applied without its dialog: each act takes its item (the last item for the
// acts beyond the list), capped at its fee with the warning; a changed act is forced ('5' with
// its act number); the total is capped at the fees too and agrees with the acts.
TEST_F(AssistanceAMO, a_silent_list_sets_the_amounts_capped_and_forced) {
  struct Cas {
    const char* nom;
    std::string liste;
    std::string avant, apres;
    std::vector<std::string> avertissements;
  };
  const std::vector<Cas> cas = {
      {"short_list_repeats_its_last_item", "10+5",
       acte(1, "C", 2500, 1750) + acte(2, "V", 2500, 1750) + acte(3, "K", 2500, 1750) +
           totaux(7500, 5250),
       "1610|1|202606150000|0|C||2500||100|1|0||2500|70|1000||\n2000|1|5\n"
       "1610|2|202606150000|0|V||2500||100|1|0||2500|70|500||\n2000|2|5\n"
       "1610|3|202606150000|0|K||2500||100|1|0||2500|70|500||\n2000|3|5\n1910||7500|2000|||\n",
       {}},
      {"comma_list_an_item_of_0_and_one_that_is_no_amount", "12.5,0,Néant",
       acte(1, "C", 2500, 1750) + acte(2, "V", 2500, 1750) + acte(3, "K", 2500, 1750) +
           totaux(7500, 5250),
       "1610|1|202606150000|0|C||2500||100|1|0||2500|70|1250||\n2000|1|5\n"
       "1610|2|202606150000|0|V||2500||100|1|0||2500|70|1750||\n"
       "1610|3|202606150000|0|K||2500||100|1|0||2500|70|1750||\n1910||7500|4750|||\n",
       {}},
      {"above_the_fee_is_capped_with_its_warning", "50",
       acte(1, "C", 3000, 2100) + totaux(3000, 2100),
       "1610|1|202606150000|0|C||3000||100|1|0||3000|70|3000||\n2000|1|5\n1910||3000|3000|||\n",
       {"Avertissement sur montant AMO 1|Montant remboursable acte plafonné à Dépense Réelle",
        "Avertissement sur total AMO|Montant remboursable facture plafonné à Dépense Réelle"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::remove(actes().c_str());
    liste(c.liste);
    facture(c.avant);
    signalements().clear();
    boites().clear();
    Mode_KOB = 0x20;
    EXPECT_EQ(TarificationAMO_Assister(0), 1);
    // The headers 1600 stay as they were; only the detail groups, forcings and totals move.
    std::string obtenu;
    std::istringstream lignes(zone());
    for (std::string l; std::getline(lignes, l);)
      if (l.rfind("1600|", 0) != 0 && l.rfind("1100|", 0) != 0 && l.rfind("1440|", 0) != 0)
        obtenu += l + "\n";
    EXPECT_EQ(obtenu, c.apres);
    std::vector<std::string> attendus;
    for (const std::string& a : c.avertissements) attendus.push_back(thelvane::test::utf8_vers_w1252(a));
    EXPECT_EQ(signalements(), attendus);
    EXPECT_TRUE(coquille_.dialogues_montres().empty()) << "dialogs are validated unseen";
    EXPECT_TRUE(boites().empty());
  }
}

// Without a list nothing is shown, no act is forced and the zone stays as it was.
TEST_F(AssistanceAMO, without_a_list_the_computed_amounts_stay) {
  facture(acte(1, "C", 2500, 1750) + acte(2, "V", 2500, 1733) + totaux(5000, 3483));
  const Octets avant = octets();
  EXPECT_EQ(TarificationAMO_Assister(0), 1);
  EXPECT_EQ(octets(), avant);
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
  EXPECT_TRUE(signalements().empty());
}

// Typed amounts whose sum differs from the typed total by one hundredth refuse the whole change:
// the zone comes back byte for byte and the closing stops with its error. Typing 0 sets an act
// to 0 (where an item of 0 in the list would not); a cancelled dialog accepts nothing.
TEST_F(AssistanceAMO, the_dialog_answers_are_applied_or_refused_whole) {
  const std::string avant = acte(1, "C", 2500, 1750) + acte(2, "V", 2500, 1750) + totaux(5000, 3500);
  const std::string titre = "Modifications de la tarification AMO";
  struct Cas {
    const char* nom;
    std::string reponse;
    int32_t resultat;
    bool restauree;
    std::string boite;
  };
  const std::vector<Cas> cas = {
      {"one_hundredth_off", titre + "|100=10.00|101=20.00|102=30.01|OK\n", 0, true,
       "Erreur de tarification AMO|Tarification abandonnée - montants incorrects|8"},
      {"cancelled", titre + "|Annuler\n", 0, true,
       "Interruption de la tarification AMO|Pas de montant accepté|4"},
      {"zero_typed_and_total_agreeing", titre + "|100=0|101=20.00|102=20.00|OK\n", 1, false, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    liste("1");
    facture(avant);
    const Octets octets_avant = octets();
    boites().clear();
    signalements().clear();
    EXPECT_EQ(avec_reponses(c.reponse, TarificationAMO_Assister), c.resultat);
    if (c.restauree) {
      EXPECT_EQ(octets(), octets_avant);
    } else {
      EXPECT_NE(zone().find("1610|1|202606150000|0|C||2500||100|1|0||2500|70|0||\n2000|1|5\n"),
                std::string::npos)
          << zone();
      EXPECT_NE(zone().find("1910||5000|2000|||"), std::string::npos) << zone();
    }
    EXPECT_EQ(boites().empty() ? "" : boites().back(), thelvane::test::utf8_vers_w1252(c.boite));
  }
}

// Command 55 empties the list, shows each act's current amount and records the confirmed
// amounts with two decimals for the next closing; the invoice zone is not touched.
TEST_F(AssistanceAMO, command_55_records_the_typed_amounts_for_the_closing) {
  AssistanceAMO_Installer();
  liste("99+98");
  facture(acte(1, "C", 2500, 1750) + acte(2, "V", 2500, 1733) + totaux(5000, 3483));
  const Octets avant = octets();
  const std::string titre = "Modification de la tarification AMO";
  int32_t (*commande)(int64_t) = [](int64_t fenetre) {
    Commande_Gestionnaire(55)(fenetre, 55);
    return 0;
  };
  avec_reponses(titre + "|100=12.5|101=7|102=19.50|OK\n", commande);
  EXPECT_EQ(lire("AMO", "Montant_remboursable", actes()), "12.50+7.00");
  EXPECT_EQ(octets(), avant);
  ASSERT_EQ(coquille_.dialogues_montres().size(), 1u);
  EXPECT_EQ(coquille_.dialogues_montres()[0].first, titre);
  EXPECT_EQ(coquille_.champ(2), "Montants AMO d\xE9" "finis");

  // Cancelled: the list stays emptied.
  avec_reponses(titre + "|Annuler\n", commande);
  EXPECT_EQ(lire("AMO", "Montant_remboursable", actes()), "(none)");
  EXPECT_EQ(coquille_.champ(2), "Montants AMO non d\xE9" "finis");
  Commande_DefinirGestionnaire(55, nullptr);
}

}  // namespace
