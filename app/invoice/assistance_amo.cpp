#include "assistance_amo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chaines.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "conversion_decimale.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "forcages.h"
#include "profils.h"
#include "services_pont.h"
#include "textes_actes.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;
using zf::Role;
using zf::RoleDetail;

namespace {

constexpr uint64_t kBitSansAffichage = 0x20;
constexpr int32_t kDrapeauAvertissement = 0x02;
constexpr int32_t kDrapeauInformation = 0x04;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint32_t kTailleListe = 4096;  // 4 095 characters read
constexpr int32_t kChampsMontantsMax = 334;
constexpr int32_t kBaseMontants = 100;
constexpr int32_t kCommandeAssistance = 55;
constexpr const char* kSection = "AMO";
constexpr const char* kCle = "Montant_remboursable";

// One row of the amounts dialog: an act's detail group (1610, 1620, 1630) or the totals 1910,
// by its occurrence in the zone it was read from.
struct Ligne {
  int32_t groupe;
  int32_t occurrence;
};

// The rows met by the walk of a zone, in zone order (the walk's callback has no context).
struct EtatAssistance {
  std::vector<Ligne> lignes;
  int32_t occurrences[4] = {};
  // The values the dialog ended with, kept by its validation (the model is cleared after it).
  std::vector<double> valeurs;
};
EtatAssistance& etat() {
  static EtatAssistance e;
  return e;
}

bool est_detail(int32_t g) {
  return g == zf::kDetailActe || g == zf::kDetailActe1620 || g == zf::kDetailIndemnites;
}

int64_t relever_ligne(int32_t id, const uint8_t*, uint64_t) {
  EtatAssistance& e = etat();
  const int32_t indice = id == zf::kDetailActe        ? 0
                         : id == zf::kDetailActe1620  ? 1
                         : id == zf::kDetailIndemnites ? 2
                         : id == zf::kTotaux          ? 3
                                                      : -1;
  if (indice >= 0) e.lignes.push_back({id, ++e.occurrences[indice]});
  return 0;
}

// The detail groups and totals of a zone, in zone order.
std::vector<Ligne> lignes(const uint8_t* zone, uint64_t utilise) {
  EtatAssistance& e = etat();
  e.lignes.clear();
  std::fill(std::begin(e.occurrences), std::end(e.occurrences), 0);
  if (zone != nullptr) KOB_For_each_struct(zone, utilise, relever_ligne);
  return std::move(e.lignes);
}

// A number field of the zone (0 when absent or unreadable).
int64_t entier(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise) {
  int64_t v = 0;
  KOB_Get_field_int(g, o, n, zone, utilise, &v);
  return v;
}
int64_t role(const Ligne& l, Role r, const uint8_t* zone, uint64_t utilise) {
  return entier(l.groupe, l.occurrence, RoleDetail(l.groupe, r), zone, utilise);
}
bool numero_present(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  return KOB_Find_field(g, o, RoleDetail(g, Role::numero), zone, utilise, &d, &l) != 0;
}


// The items of the amounts list, split at '+' and ','.
std::vector<std::string> lire_liste(const std::string& flux) {
  std::vector<char> tampon(kTailleListe, '\0');
  Ini_LireSectionsNumerotees(kSection, kCle, "", tampon.data(), kTailleListe, flux.c_str());
  const std::string texte(tampon.data());
  std::vector<std::string> items;
  if (texte.empty()) return items;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = texte.find_first_of("+,", debut);
    items.push_back(texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return items;
}

// A positive amount given for act n, or none (not a number, "Néant", 0 or negative).
bool montant_liste(const std::vector<std::string>& items, int64_t n, double* valeur) {
  if (items.empty() || n < 1) return false;
  std::string item = items[static_cast<std::size_t>(std::min<int64_t>(n, static_cast<int64_t>(items.size())) - 1)];
  double v = 0;
  if (ChaineZVersReel(item.data(), &v) != 0 || !(v > 0)) return false;
  *valeur = v;
  return true;
}

// The shown value of each row: an act's listed amount or its own AMO amount, the total the sum
// of the acts' shown values when positive, else the invoice's AMO total.
std::vector<double> remplir(const std::vector<Ligne>& ls, const std::vector<std::string>& items,
                            const uint8_t* zone, uint64_t utilise) {
  std::vector<double> valeurs;
  double total = 0;
  for (const Ligne& l : ls) {
    double v = 0;
    if (l.groupe == zf::kTotaux) {
      v = total > 0 ? total : static_cast<double>(entier(zf::kTotaux, l.occurrence, 3, zone, utilise)) / 100;
    } else {
      if (!montant_liste(items, role(l, Role::numero, zone, utilise), &v))
        v = static_cast<double>(role(l, Role::montant_amo, zone, utilise)) / 100;
      total += v;
    }
    valeurs.push_back(v);
  }
  return valeurs;
}

int32_t garder_valeurs(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                       int32_t*, int32_t, int32_t n_declare, double* n_valeurs, int32_t n_nombre,
                       int32_t, int64_t*, int32_t) {
  std::vector<double>& v = etat().valeurs;
  if (n_declare != 0 && n_valeurs != nullptr)
    for (int32_t i = 0; i < n_nombre && static_cast<std::size_t>(i) < v.size(); ++i) v[static_cast<std::size_t>(i)] = n_valeurs[i];
  return 1;
}

// The amounts dialog: a text row, then a label and a decimal field per row (the first 334).
void construire(const std::vector<Ligne>& ls, const std::vector<double>& valeurs,
                const uint8_t* zone, uint64_t utilise) {
  const int32_t rangs = static_cast<int32_t>(std::min<std::size_t>(ls.size(), kChampsMontantsMax));
  Dlg_Effacer();
  Dlg_Taille(140, 15 * (rangs + 1) + 30);
  Dlg_Textes(rangs + 1);
  Dlg_Texte(0, "Toutes les sommes sont en euros");
  Dlg_TextePosition(0, 10, 8, 120, 8);
  Dlg_Nombres(rangs, kBaseMontants);
  for (int32_t i = 0; i < rangs; ++i) {
    const Ligne& l = ls[static_cast<std::size_t>(i)];
    const int32_t r = i + 1;
    char libelle[128];
    if (l.groupe == zf::kTotaux) {
      std::snprintf(libelle, sizeof libelle, "Total facture :");
    } else {
      const int64_t n = role(l, Role::numero, zone, utilise);
      std::snprintf(libelle, sizeof libelle, "Acte %ld (%s) :", static_cast<long>(n),
                    Zone_DecrireActe(static_cast<int32_t>(n), zone, utilise));
    }
    Dlg_Texte(r, libelle);
    Dlg_TextePosition(r, 10, 15 * r + 8, 64, 8);
    Dlg_Nombre(i, 0, valeurs[static_cast<std::size_t>(i)]);
    Dlg_NombreDecimales(i, 2);
    Dlg_NombrePosition(i, 76, 15 * r + 6, 40, 14, r);
  }
  Dlg_SurValidation(garder_valeurs);
  etat().valeurs = valeurs;
}

bool sans_affichage() { return (Mode_KOB & kBitSansAffichage) != 0; }

void avertir(int64_t fenetre, const char* message, const std::string& titre) {
  CapturerSignalement(fenetre, message, titre.c_str(), kDrapeauAvertissement, sans_affichage() ? 0 : 1);
}

int64_t centimes(double euros) { return ArrondiEntier(euros * 100); }

// The live occurrence of group g whose act number is n; 0 when none (the first occurrence
// without an act number ends the search).
int32_t occurrence_vivante(int32_t g, int64_t n) {
  const ZoneGroupes& z = ZoneFacture;
  for (int32_t o = 1; numero_present(g, o, z.donnees, z.utilise); ++o)
    if (entier(g, o, RoleDetail(g, Role::numero), z.donnees, z.utilise) == n) return o;
  return 0;
}

// The sum of the live acts' AMO amounts.
int64_t somme_actes() {
  const ZoneGroupes& z = ZoneFacture;
  int64_t somme = 0;
  for (const Ligne& l : lignes(z.donnees, z.utilise))
    if (est_detail(l.groupe)) somme += role(l, Role::montant_amo, z.donnees, z.utilise);
  return somme;
}

// Applies the rows over the live zone, reading the acts from the copy; false when the total
// disagrees with the acts (the caller restores the zone).
bool appliquer(int64_t fenetre, const std::vector<Ligne>& ls, const std::vector<double>& valeurs,
               const uint8_t* copie, uint64_t longueur) {
  ZoneGroupes& z = ZoneFacture;
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const Ligne& l = ls[i];
    int64_t montant = centimes(valeurs[i]);
    if (l.groupe == zf::kTotaux) {
      const int64_t somme = somme_actes();
      zf::EcrireNombre(z, zf::kTotaux, 1, 3, somme);
      const int64_t depense = entier(zf::kTotaux, 1, 2, z.donnees, z.utilise);
      if (depense < montant) {
        avertir(fenetre, "Montant remboursable facture plafonné à Dépense Réelle"_w1252.c_str(),
                "Avertissement sur total AMO");
        montant = depense;
      }
      if (montant != somme) {
        avertir(fenetre, "Total AMO incohérent avec le reste des montants"_w1252.c_str(), "Avertissement");
        return false;
      }
      continue;
    }
    const int64_t n = role(l, Role::numero, copie, longueur);
    const int32_t o = occurrence_vivante(l.groupe, n);
    if (o == 0) continue;
    const int64_t honoraires = entier(l.groupe, o, RoleDetail(l.groupe, Role::honoraires), z.donnees, z.utilise);
    if (honoraires < montant) {
      avertir(fenetre, "Montant remboursable acte plafonné à Dépense Réelle"_w1252.c_str(),
              "Avertissement sur montant AMO " + std::to_string(i + 1));
      montant = honoraires;
    }
    if (montant != role(l, Role::montant_amo, copie, longueur)) {
      zf::EcrireNombre(z, l.groupe, o, RoleDetail(l.groupe, Role::montant_amo), montant);
      Acte_NoterForcage(l.groupe, o, static_cast<int32_t>(n), '5');
    }
  }
  return true;
}

// Shows the dialog (or concludes it unseen); false when the user cancelled.
bool dialogue(int64_t fenetre, const char* titre, bool montrer) {
  if (!montrer) {
    Dlg_Conclure(fenetre);
    return true;
  }
  return Dlg_Executer(titre, fenetre) != 0;
}

}  // namespace

int32_t TarificationAMO_Assister(int64_t fenetre) {
  const std::vector<std::string> items = lire_liste(Chemin_FluxActes());
  ZoneGroupes& z = ZoneFacture;
  const uint64_t longueur = z.donnees != nullptr ? std::min(z.utilise, z.capacite) : 0;
  void* bloc = nullptr;
  if (Appel_KOB_AllouerZoneMem(&bloc, longueur == 0 ? 1 : longueur) != 0 || bloc == nullptr) {
    KOB_Err_Message(fenetre, "Erreur allocation Assistance KOB", "Fonction Korum", kDrapeauErreur);
    return 0;
  }
  uint8_t* copie = static_cast<uint8_t*>(bloc);
  if (longueur != 0) std::memcpy(copie, z.donnees, longueur);

  const std::vector<Ligne> ls = lignes(copie, longueur);
  construire(ls, remplir(ls, items, copie, longueur), copie, longueur);
  const bool montrer = !items.empty() && !ls.empty() && !sans_affichage();
  if (!dialogue(fenetre, "Modifications de la tarification AMO", montrer)) {
    KOB_Err_Message(fenetre, "Pas de montant accepté"_w1252.c_str(),
                    "Interruption de la tarification AMO", kDrapeauInformation);
    Appel_KOB_LibererZoneMem(bloc);
    return 0;
  }
  const std::vector<double> valeurs = etat().valeurs;
  const bool accepte = appliquer(fenetre, ls, valeurs, copie, longueur);
  if (!accepte) {
    // Every write of the application undone: the zone as it was, length and content.
    if (longueur != 0) std::memcpy(z.donnees, copie, longueur);
    z.utilise = longueur;
    KOB_Err_Message(fenetre, "Tarification abandonnée - montants incorrects"_w1252.c_str(),
                    "Erreur de tarification AMO", kDrapeauErreur);
  }
  Appel_KOB_LibererZoneMem(bloc);
  return accepte ? 1 : 0;
}

int32_t TarificationAMO_Modifier(int64_t fenetre) {
  const std::string flux = Chemin_FluxActes();
  WritePrivateProfileString(kSection, kCle, nullptr, flux.c_str());
  const ZoneGroupes& z = ZoneFacture;
  const std::vector<Ligne> ls = lignes(z.donnees, z.utilise);
  construire(ls, remplir(ls, {}, z.donnees, z.utilise), z.donnees, z.utilise);
  if (Dlg_Executer("Modification de la tarification AMO", fenetre) == 0) return 0;
  const std::vector<double> valeurs = etat().valeurs;
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (!est_detail(ls[i].groupe)) continue;
    char texte[32];
    ReelVersTexte(texte, sizeof texte, 2, valeurs[i]);
    Ini_AjouterListe(kSection, kCle, texte, flux.c_str());
  }
  return 1;
}

void AssistanceAMO_Installer() {
  Commande_DefinirGestionnaire(kCommandeAssistance, [](int64_t fenetre, CodeCommande) {
    if (ZoneFacture.donnees == nullptr || ZoneFacture.utilise == 0) return;
    AfficherChampPanneau(fenetre, 2, "Définition montants AMO..."_w1252.c_str());
    const int32_t r = TarificationAMO_Modifier(fenetre);
    AfficherChampPanneau(fenetre, 2, r != 0 ? "Montants AMO définis"_w1252.c_str()
                                            : "Montants AMO non définis"_w1252.c_str());
  });
}
