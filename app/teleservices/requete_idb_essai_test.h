/*
 * Gives a test a full rights or commitment exchange without a network, card or nested command. A
 * fixture sets up the profile, the two zones and the service doubles, the request then runs
 * through those doubles, and the test reads back the profile, the files and the zones. The doubles
 * are plain function pointers and cannot carry state, so they share one global scenario that they
 * both obey and write to. SetUp resets that scenario, so a test fills it after SetUp and before
 * running the request.
 */
#pragma once
// What the tests of the complementary insurer's rights and commitment requests share: a private
// application folder (the tables folder too) on the working date 15/06/26, the card zones and an
// invoice zone written from their text form, and doubles of the exchange (answering the
// scenario's answer texts in turn, each into the flux the request reads), of the authenticity
// checks and of the nested commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogue_patient_essai_test.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "requete_idb.h"
#include "services_pont.h"
#include "support_test.h"
#include "verification_amc.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace thelvane::test {

using thelvane::cp1252::operator""_w1252;

// The first members are set by the test and default to a successful run; those after them are
// records filled by the doubles.
struct ScenarioAMC {
  std::vector<std::string> reponses;  // the answer texts, one per exchange
  int echange = 0;                    // the exchanges' result
  bool authentique = true;            // what the checks answer
  int32_t actes_ob_amc = 1;
  int32_t determiner = 1;
  // What the doubles saw.
  int appels = 0;
  std::vector<std::string> annulations;  // [Standard] AnnulationCLC at each exchange
  std::vector<std::string> controles;    // "<section>/<nom>/<0|1>"
  std::vector<int32_t> commandes;
  std::string amc_par;  // AMC.par when command 49 ran
  // Stays 0 when command 49 never ran, so check `commandes` too before concluding that the flag
  // was down.
  int32_t definition_pendant_49 = 0;
  int determinations = 0;
  int drapeau_annuaire = 0;
  int annuaires = 0;  // endpoint lookups
};
inline ScenarioAMC& scenario_amc() {
  static ScenarioAMC s;
  return s;
}

inline std::string interface_amc(const char* nom) { return Chemin_FichierInterfaceTexte(nom); }

namespace doubles_amc {
inline int32_t un() { return 1; }
inline int32_t zero() { return 0; }
// The answer and the identifier are written even when `echange` is a failure. `appels` is
// incremented before the identifier is built, so the first exchange takes answer 0 and writes
// "msg-1".
inline int echanger(int64_t, char* resultat, int32_t taille) {
  ScenarioAMC& s = scenario_amc();
  const std::size_t i = static_cast<std::size_t>(s.appels++);
  s.annulations.push_back(Ini_LireCle("Standard", "AnnulationCLC", "", Chemin_ProfilPrincipal()));
  WritePrivateProfileString("Standard", "MessageID", ("msg-" + std::to_string(s.appels)).c_str(),
                            Chemin_ProfilPrincipal());
  // Past the last answer, that one is repeated: with two answers, a third exchange has i = 2,
  // limited to 1. An empty list gives an empty text.
  const std::string& r = s.reponses.empty() ? std::string() : s.reponses[std::min(i, s.reponses.size() - 1)];
  std::snprintf(resultat, static_cast<std::size_t>(taille), "%s", r.c_str());
  return s.echange;
}
inline bool controler(int64_t, const ControleReponseAMC& c) {
  scenario_amc().controles.push_back(std::string(c.section) + "/" + c.nom + "/" + (c.usage_et_revocation ? "1" : "0"));
  return scenario_amc().authentique;
}
inline void executer(int64_t, int32_t commande) {
  ScenarioAMC& s = scenario_amc();
  s.commandes.push_back(commande);
  if (commande == 49) {
    // The file and the flag are captured during the call, before the file is removed, because
    // neither can be relied on once the request has gone on.
    s.amc_par = lire_fichier(interface_amc("AMC.par"));
    s.definition_pendant_49 = ServiceAMC_DefinitionEnCours();
    std::filesystem::remove(interface_amc("AMC.par"));
  }
}
inline int32_t determiner(int64_t, int32_t, char, uint64_t) {
  ++scenario_amc().determinations;
  return scenario_amc().determiner;
}
inline int32_t actes_ob_amc(int64_t, const uint8_t*, uint64_t) { return scenario_amc().actes_ob_amc; }
inline int32_t bornes(const uint8_t*, uint64_t, uint32_t* debut, uint32_t* fin) {
  *debut = 20260601;
  *fin = 20260615;
  return 1;
}
inline void effacer_drapeau() { ++scenario_amc().drapeau_annuaire; }
inline int32_t annuaire(int64_t) {
  ++scenario_amc().annuaires;
  return 1;
}
inline int32_t annuaire_fin(int64_t) { return 1; }
}  // namespace doubles_amc

class EssaiServiceAMC : public EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    const char* p = Chemin_ProfilPrincipal();
    for (auto [s, k, v] : std::initializer_list<std::tuple<std::string, std::string, std::string>>{
             {"IDB", "URL", "/idb"},
             {"IDB", "Host", "amc.essai"},
             {"CLC", "URL", "/clc"},
             {"CLC", "Host", "amc.essai"},
             {"SELAMC", "Trace", "AMC.csv"},
             {Ini_SectionParametres(), "VersionPatient.par", "1"},
             {"Bénéficiaire"_w1252.c_str(), "Nom", "DUPONT"},
             {"Bénéficiaire"_w1252.c_str(), "Prénom"_w1252.c_str(), "JEAN"},
             {"Bénéficiaire"_w1252.c_str(), "Rang", "1"},
             {"PS", "ADELI", "123456789"},
             {"PS", "Code_spécialité"_w1252.c_str(), "24"}})
      WritePrivateProfileString(s.c_str(), k.c_str(), v.c_str(), p);
    // The block has no group 112 or 114 and its 109 f5/f6 are empty, so a test can see the groups
    // added and the period filled. The 256 spare bytes leave room for that.
    droits_.poser(ZoneDroitsPatient,
                  "101|||||||1750569123456\n104|DUPONT||JEAN||||||1750569123456|42||19750601|0\n"
                  "105|20260101|20261231\n109|12345678|1234567||||\n",
                  256);
    facture_.poser(ZoneFacture, "1100|||3\n1110|000000001||20260615\n1321|89|12345678|ADH00001|"
                                "                |T1H1||||||||\n",
                   256);
    // Warnings are recorded in Erreurs.par as the command's signalements.
    pont_ = Pont_DefinirServices(ServicesPont{});
    // The empty set was installed only to obtain the services in place; they go back at once, and
    // `pont_` keeps them for TearDown.
    Pont_DefinirServices(pont_);
    ErreursKOB_Installer();
    // Read again after ErreursKOB_Installer, so that only the message box is replaced in what is
    // then in place.
    ServicesPont boites = Pont_DefinirServices(ServicesPont{});
    boites.boite_message = BoiteMessage;
    Pont_DefinirServices(boites);
    scenario_amc() = ScenarioAMC{};
    using namespace doubles_amc;
    // The list is positional and must follow the member order of ServicesServiceAMC. The first
    // three say: library loaded, assertion valid, no patient card in the reader.
    avant_ = ServiceAMC_DefinirServices(ServicesServiceAMC{un, un, zero, echanger, controler, executer, determiner,
                                                           actes_ob_amc, bornes, effacer_drapeau, annuaire, annuaire_fin});
  }
  void TearDown() override {
    ServiceAMC_DefinirServices(avant_);
    Pont_DefinirServices(pont_);
    ServiceAMC_MarquerCLC(0);
    // The zone points into bytes owned by this fixture and would dangle once it is destroyed.
    ZoneDroitsPatient = ZoneGroupes{};
    ZoneFacture = facture_garde_;
    EssaiDialoguePatient::TearDown();
  }
  // A missing key and an empty one both give an empty text.
  std::string profil(const char* section, const char* cle) {
    return Ini_LireCle(section, cle, "", Chemin_ProfilPrincipal());
  }
  std::string patient(const char* cle) {
    return Ini_LireCle("Beneficiaire", cle, "", interface_amc("Patient.par").c_str());
  }
  std::string erreur() { return Ini_LireCle("Erreur", "Message", "", interface_amc("Erreurs.par").c_str()); }
  std::string signalements() { return lire_fichier(interface_amc("Erreurs.par")); }
  std::string droits() { return vers_texte(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise); }
  // Searches occurrence 1 in the whole zone, not in the selected beneficiary's block. With the
  // starting rights zone, 109 f5 gives an empty text and 112 f1 gives "<absent>".
  std::string champ(const ZoneGroupes& z, int32_t g, int32_t n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, 1, n, z.donnees, z.utilise, &d, &l) == 0) return "<absent>";
    return std::string(reinterpret_cast<const char*>(d), l);
  }
  // The name comes from the [SELAMC] `Trace` value AMC.csv with the working date inserted.
  std::string statistiques() { return lire_fichier(dossier_.chemin() + "/AMC_20260615.csv"); }
  void date_reference(const char* jjmmaa) {
    WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Date_référence"_w1252.c_str(), jjmmaa,
                              Chemin_ProfilPrincipal());
  }

  // Owns the bytes that a global zone points to, so it must outlive the use of that zone.
  struct Zone {
    Octets octets;
    void poser(ZoneGroupes& z, const std::string& texte, uint64_t marge) {
      octets = depuis_texte(texte);
      const uint64_t u = octets.size();
      // The resize may move the buffer, so it comes before the pointer is taken. `u` keeps the
      // used length while the capacity becomes u + marge; a margin of 0 leaves no room for an
      // added group.
      octets.resize(u + marge);
      z = ZoneGroupes{octets.data(), octets.size(), u, 1};
    }
  };
  Zone droits_, facture_;
  ServicesServiceAMC avant_{};
  ServicesPont pont_{};
  // Initialised when the fixture is constructed, before SetUp replaces the invoice zone.
  ZoneGroupes facture_garde_ = ZoneFacture;
};

}  // namespace thelvane::test
