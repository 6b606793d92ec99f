#pragma once
// What the batch benches share: invoice numbers, a groups data zone written group after group,
// a field read back, the workstation's practitioner (profile, fund table, card situation), and
// one run of command 67 with the card-system framework's batch formatting and signature stood in
// (the batch's invoices copied as the signed batch).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_lots.h"
#include "dossier_application.h"
#include "encodages.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "formation_lots.h"
#include "profils.h"
#include "zone_groupes.h"

namespace banc_lots {

inline std::string identifiant(int n) {
  char id[16];
  std::snprintf(id, sizeof id, "%09d", n);
  return id;
}

// A groups data zone written group after group, of the capacity given.
struct Zone {
  explicit Zone(std::size_t capacite = 2u << 20) : octets(capacite) {}
  std::vector<uint8_t> octets;
  uint64_t utilise = 0;
  void groupe(int32_t id, const std::vector<std::string>& champs) {
    utilise += KOB_Init_struct(id, static_cast<int32_t>(champs.size()), octets.data() + utilise,
                               octets.size() - utilise);
    for (std::size_t n = 0; n < champs.size(); ++n)
      utilise += static_cast<uint64_t>(KOB_Replace_field(id, 1, static_cast<int32_t>(n + 1),
                                                         octets.data(), octets.size(), utilise,
                                                         champs[n].data(), champs[n].size()));
  }
};

inline std::string champ(const uint8_t* z, uint64_t n, int32_t g, int32_t f) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (KOB_Find_field(g, 1, f, z, n, &d, &t) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), t);
}

// The application folder `racine` with its tables folder: the practitioner 12345678 in the
// profile, the fund table, and his card's situation 1 (billing number 12345678) in the practitioner
// card zone, held in `ps` (the zone points into it until the bench ends).
inline void installer_praticien(const std::string& racine, const std::string& tables,
                                std::vector<uint8_t>& ps) {
  namespace pf = thelvane::plateforme;
  std::filesystem::create_directories(tables);
  Chemin_DefinirDossierApplicationPourTests(racine.c_str());
  pf::remplacer_fichier(racine + "/ThelvaneOSX.ini", "[PS]\r\nIdentifiant=12345678\r\n", 0644);
  pf::remplacer_fichier(tables + "/An3_421.tab", "01,751,Tous,CPAM,751,751\r", 0644);
  RepertoireCharge_Definir("Tables", tables.c_str());
  Zone carte(4096);
  carte.groupe(2, {"1", "", "", "", "", "", "", "", "12345678"});
  ps.assign(carte.octets.begin(), carte.octets.begin() + static_cast<long>(carte.utilise));
  ZonePS.donnees = ps.data();
  ZonePS.utilise = ZonePS.capacite = ps.size();
}

// A secured invoice waiting in `fse`: its part and its index (the practitioner's key, the part's
// digest), as the invoice writer leaves them.
inline void ecrire_facture(const std::string& fse, const std::string& id, const std::string& partie) {
  namespace pf = thelvane::plateforme;
  pf::remplacer_fichier(fse + "/File" + id + ".fse", partie, 0600);
  pf::remplacer_fichier(fse + "/File" + id + ".hif",
                        "[" + id + "]\r\nDatetime=20240115093000\r\nDate=202401150930\r\n"
                        "NumPS=12345678\r\nRegroupFSE=12345678K000000000U00000000000\r\n" +
                            "SHA256FSE=" + SHA256_Hexa(partie.data(), partie.size()),
                        0644);
}

// The engines' caches emptied once the folder was written afresh.
inline void reinitialiser() {
  Ini_ReinitialiserPourTests();
  FichiersMemoire_ReinitialiserPourTests();
  FormationLots_ReinitialiserPourTests();
}

// One run of command 67; false when no invoice was left.
inline bool un_lot() {
  char ps[kTailleRessourceLot] = {}, lecteur[kTailleRessourceLot] = {};
  char code[kTailleCodePorteurLot] = "L";
  uint8_t* zone = nullptr;
  uint64_t n = 0;
  int32_t fin = 0;
  if (Lot_Preparer(0, 0, ps, lecteur, code, &zone, &n, &fin) != 0 || fin != 0) return false;
  const std::string factures = champ(zone, n, 9, 1);
  Zone sortie(factures.size() + 4096);
  sortie.groupe(10, {champ(zone, n, 6, 1)});
  sortie.groupe(13, {"", "", "", "00000001751000", "", "", "ENT"});
  sortie.groupe(11, {factures, "SIG"});
  uint8_t parametres[kTailleParametresLot];
  uint64_t longueur = 0;
  Lot_ConstruireParametres(zone, n, sortie.octets.data(), sortie.utilise, parametres,
                           sizeof parametres, &longueur);
  Appel_KOB_LibererZoneMem(zone);
  char situation = 0;
  uint8_t* signature = nullptr;
  uint64_t taille = 0;
  Lot_PreparerSignature(0, sortie.octets.data(), sortie.utilise, &situation, parametres, longueur,
                        &signature, &taille);
  Appel_KOB_LibererZoneMem(signature);
  Zone signe(factures.size() + 4096);
  signe.groupe(11, {factures});
  return Lot_Enregistrer(0, parametres, longueur, signe.octets.data(), signe.utilise);
}

}  // namespace banc_lots
