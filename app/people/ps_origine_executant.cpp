#include "ps_origine_executant.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "definition_praticien.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint64_t kBitFluxActes = 0x10;   // letters '~', 'A' and '@'
constexpr uint64_t kBitSansAffichage = 0x20;  // letter 'A'
constexpr const char* kSection = "PS_sous_traitant";

const char* profil() { return Chemin_ProfilPrincipal(); }

std::string champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n,
                  bool* present = nullptr) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  const bool trouve = zone != nullptr && KOB_Find_field(g, o, n, zone, utilise, &d, &l) != 0;
  if (present != nullptr) *present = trouve;
  return trouve ? std::string(reinterpret_cast<const char*>(d), l) : std::string();
}

// A group appended at the end of the used zone only when it fits whole, with its k empty
// fields and the values it will receive.
struct Ajout {
  uint8_t* zone;
  uint64_t capacite;
  uint64_t utilise;
  uint64_t debut = 0;
  bool ecrit = false;

  // The group's whole size once its fields hold `valeurs` (k fields, the missing ones empty):
  // the identifier, the coded content length, each field's coded length and bytes.
  static uint64_t taille(int32_t k, const std::vector<std::string>& valeurs) {
    uint64_t contenu = 0;
    for (int32_t i = 0; i < k; ++i) {
      const uint64_t n = static_cast<std::size_t>(i) < valeurs.size() ? valeurs[i].size() : 0;
      contenu += KOB_Put_length(n, nullptr) + n;
    }
    return 2 + KOB_Put_length(contenu, nullptr) + contenu;
  }
  bool groupe(int32_t id, int32_t k, const std::vector<std::string>& valeurs) {
    ecrit = false;
    if (utilise > capacite || capacite - utilise < taille(k, valeurs)) return false;
    debut = utilise;
    const uint64_t n = KOB_Init_struct(id, k, zone + utilise, capacite - utilise);
    if (n == 0) return false;
    utilise += n;
    ecrit = true;
    return true;
  }
  // Field f of the group just appended (the zone from it on holds that group alone, then
  // nothing).
  void champ(int32_t id, int32_t f, const std::string& v) {
    if (!ecrit || v.empty()) return;
    const int64_t d = KOB_Replace_field(id, 1, f, zone + debut, capacite - debut, utilise - debut,
                                        v.data(), v.size());
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + d);
  }
};

// The value of a [PS_sous_traitant] key for the act: the numbered sections joined, cut into a
// list, the item of the act (the last one repeated), the first when a + b - 1 is not positive.
struct LectureActe {
  const char* flux;
  int32_t position;  // a + b - 1
  std::string lire(const char* cle, const std::string& defaut) const {
    char t[2048] = {};
    Ini_LireSectionsNumerotees(kSection, cle, defaut.c_str(), t, sizeof t, flux);
    std::vector<std::string> items;
    std::string courant;
    for (const char* c = t;; ++c) {
      if (*c == '+' || *c == ',' || *c == '\0') {
        items.push_back(courant);
        courant.clear();
        if (*c == '\0') break;
      } else {
        courant += *c;
      }
    }
    if (position <= 0) return items.front();
    return items[std::min<std::size_t>(static_cast<std::size_t>(position), items.size() - 1)];
  }
  // Accented first, then plain over it.
  std::string lire(const char* accentuee, const char* simple, const std::string& defaut) const {
    const std::string v = lire(accentuee, defaut);
    return simple != nullptr ? lire(simple, v) : v;
  }
};

bool nombre(std::string t, int32_t* v) { return ChaineZVersEntierCourt(t.data(), v) == 0; }

std::string deux_chiffres(int32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d", v);
  return t;
}

}  // namespace

int32_t Acte_DefinirPSSousTraitant(int64_t fenetre, int32_t a, int32_t b, const char* flux) {
  const char* titre = "Champ de donnée Actes - PS sous-traitant invalide"_w1252.c_str();
  const LectureActe l{flux != nullptr ? flux : profil(), a + b - 1};
  int32_t specialite = 0;
  if (!nombre(l.lire("Code_spécialité"_w1252.c_str(), "Code_specialite", "0"), &specialite)) {
    KOB_Err_Message(fenetre, "Erreur de saisie Code spécialité"_w1252.c_str(), titre,
                    kDrapeauErreur);
    return 0;
  }
  if (specialite < 1) return 1;

  int32_t tarif = 0, convention = 0, mode = 0, caisse = 0;
  if (!nombre(l.lire("Code_zone_tarifaire", "0"), &tarif)) tarif = 0;
  if (!nombre(l.lire("Code_convention", "0"), &convention)) convention = 99;
  if (!nombre(l.lire("Mode_exercice", "0"), &mode)) mode = 99;
  const std::string numero = l.lire(
      "Numéro"_w1252.c_str(), "Numero", Ini_LireCle("PS", "Numéro"_w1252.c_str(), "", profil(), 64));
  const std::string cle =
      l.lire("Clé"_w1252.c_str(), "Cle", Ini_LireCle("PS", "Clé"_w1252.c_str(), "", profil(), 64));
  const std::string rpps = l.lire("Numéro_RPPS"_w1252.c_str(), "Numero_RPPS",
                                  Ini_LireCle("PS", "Numéro_RPPS"_w1252.c_str(), "", profil(), 64));
  const std::string cle_rpps = l.lire("Clé_RPPS"_w1252.c_str(), "Cle_RPPS",
                                      Ini_LireCle("PS", "Clé_RPPS"_w1252.c_str(), "", profil(), 64));
  const std::string structure =
      l.lire("Structure", nullptr, Ini_LireCle("PS", "Structure", "", profil(), 64));
  if (!nombre(l.lire("Caisse", "0"), &caisse)) caisse = 0;

  const std::string acte = std::to_string(a);
  const std::string mode_texte = mode == 1 ? "S" : "L";
  const bool rpps_complet = (!rpps.empty() && !cle_rpps.empty()) || !structure.empty();
  Ajout z{ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise};
  if (z.groupe(1870, 10,
               {acte, numero, cle, deux_chiffres(specialite), std::to_string(tarif), mode_texte,
                std::to_string(convention), rpps_complet ? rpps : "",
                rpps_complet ? cle_rpps : "", rpps_complet ? structure : ""})) {
    z.champ(1870, 1, acte);
    z.champ(1870, 4, deux_chiffres(specialite));
    z.champ(1870, 5, std::to_string(tarif));
    z.champ(1870, 7, std::to_string(convention));
    z.champ(1870, 6, mode_texte);
    z.champ(1870, 2, numero);
    z.champ(1870, 3, cle);
    if (rpps_complet) {
      z.champ(1870, 8, rpps);
      z.champ(1870, 9, cle_rpps);
      z.champ(1870, 10, structure);
    }
  }
  std::string fonds;
  if (caisse >= 1) {
    fonds = (caisse <= 99 ? "0" : "") + std::to_string(caisse);
  } else {
    std::string debut = numero.substr(0, 2);
    if (debut == "00") debut = "99";
    fonds = debut + "1";
  }
  if (z.groupe(1871, 2, {acte, fonds})) {
    z.champ(1871, 1, acte);
    z.champ(1871, 2, fonds);
  }
  ZoneFacture.utilise = z.utilise;

  // The executing practitioner checked as the dialog would, without showing it.
  const std::string libelle = LibelleSpecialite(specialite);
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Saisies(9, 500);
  Dlg_Entiers(2, 700);
  Dlg_SurValidation(ControlerSaisiePSExecutant);
  for (int32_t i : {0, 1, 2, 3, 6, 7, 8}) Dlg_SaisieObligatoire(i, 0);
  Dlg_Saisie(2, numero.c_str());
  Dlg_SaisieLongueurMax(2, 8);
  Dlg_Saisie(3, cle.c_str());
  Dlg_SaisieLongueurMax(3, 1);
  Dlg_Saisie(4, libelle.c_str());
  Dlg_Saisie(5, mode == 1 ? "S" : mode == 0 ? "L" : "X");
  Dlg_Saisie(6, rpps.c_str());
  Dlg_Saisie(7, cle_rpps.c_str());
  Dlg_Saisie(8, structure.c_str());
  Dlg_SaisieLongueurMax(8, 14);
  Dlg_Entier(0, tarif, 0);
  Dlg_EntierControle(0, ChaineVersEntierDeuxChiffres);
  Dlg_Entier(1, convention, 0);
  Dlg_EntierControle(1, ChaineVersEntierUnChiffre);
  if (Dlg_ToutValide() == 0) {
    static const ChampControle kOrdre[] = {
        {'T', 0, "Erreur de saisie Nom"},
        {'T', 1, "Erreur de saisie Prénom"_w1252.c_str()},
        {'T', 2, "Erreur de saisie Numéro"_w1252.c_str()},
        {'T', 3, "Erreur de saisie Clé du numéro"_w1252.c_str()},
        {'T', 4, "Erreur de saisie Spécialité"_w1252.c_str()},
        {'T', 5, "Erreur de saisie Mode exercice"},
        {'T', 6, "Erreur de saisie Numéro RPPS"_w1252.c_str()},
        {'T', 7, "Erreur de saisie Clé du numéro RPPS"_w1252.c_str()},
        {'T', 8, "Erreur de saisie Structure"},
        {'I', 0, "Erreur de saisie Code zone tarifaire"},
        {'I', 1, "Erreur de saisie Code convention"}};
    KOB_Err_Message(fenetre, PremierChampInvalide(kOrdre), titre, kDrapeauErreur);
    Dlg_Effacer();
    return 0;
  }
  if (Dlg_Conclure(0) == 0) {
    const char* refus = Dlg_LireMessageRefus();
    if (refus != nullptr && refus[0] != '\0')
      KOB_Err_Message(fenetre, refus, "Champ de donnée PS sous-traitant invalide"_w1252.c_str(),
                      kDrapeauErreur);
    Dlg_Effacer();
    return 0;
  }
  Dlg_Effacer();
  const bool sans_message =
      (szParam_KOB[0] == 'H' && (Mode_KOB & kBitFluxActes) != 0) ||
      (Mode_KOB & kBitSansAffichage) != 0;
  if (sans_message) return 1;
  std::string texte = "Spécialité "_w1252.c_str() + (libelle.empty() ? std::string("???") : libelle) +
                      " - Numéro d'identification "_w1252.c_str() + numero + cle;
  if (texte.size() > 127) texte.resize(127);
  BoiteMessage(fenetre, texte.c_str(), "Prestation effectuée par un PS sous-traitant"_w1252.c_str(),
               0);
  return 1;
}

uint64_t Facture_AjouterPSOrigine(int32_t n, const uint8_t* ps, uint64_t ps_utilise,
                                  uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  const std::string numero = champ(ps, ps_utilise, 2, n, 11);
  const std::string cle = champ(ps, ps_utilise, 2, n, 12);
  const std::string nom = Ini_LireCle("PS", "Nom_origine", "", profil(), 32);
  const std::string prenom = Ini_LireCle("PS", "Prénom_origine"_w1252.c_str(), "", profil(), 32);
  Ajout z{zone, capacite, utilise};
  if (z.groupe(1150, 5, {numero, cle, nom, prenom, "2"})) {
    z.champ(1150, 1, numero);
    z.champ(1150, 2, cle);
    z.champ(1150, 3, nom);
    z.champ(1150, 4, prenom);
    z.champ(1150, 5, "2");
  }
  const std::string idnat = Ini_LireCle("PS", "Idnat_origine", "", profil(), 64);
  if (!idnat.empty() && (idnat[0] == '8' || idnat[0] == '6')) {
    const std::string rpps = idnat.substr(1, 10);
    const std::string cle_rpps = idnat.substr(idnat.size() - 1);
    if (z.groupe(1151, 2, {rpps, cle_rpps})) {
      z.champ(1151, 1, rpps);
      z.champ(1151, 2, cle_rpps);
    }
  }
  return z.utilise;
}

uint64_t Lot_AjouterPSRemplace(int32_t g, int32_t n, const uint8_t* ps, uint64_t ps_utilise,
                               uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  bool present = false;
  for (int32_t f : {11, 12}) {
    const std::string v = champ(ps, ps_utilise, 2, n, f, &present);
    if (!present) continue;
    // The replace refuses, leaving the zone as it was, a value that would not fit.
    const int64_t d = KOB_Replace_field(g, 1, f - 10, zone, capacite, utilise, v.data(), v.size());
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + d);
  }
  return utilise;
}
