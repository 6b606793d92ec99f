#include "prix_unitaire.h"

// Every value is read from the invoice zone through the groups library, which checks each field
// against the zone's used length; a missing field reads as its stated default and an unreadable
// number as 0. Every write goes through the library within the zone's capacity, and the zone's
// used length grows by what the write answers. Table cells are copied into bounded buffers
// before they are read as numbers.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "chaines.h"
#include "cloture_facture.h"
#include "classes_actes.h"
#include "codes_lpp.h"
#include "convention_caisse.h"
#include "conversion_decimale.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "majoration_parcours.h"
#include "prix_ccam.h"
#include "rapport_regles.h"
#include "regles_ccam_requetes.h"
#include "requetes_vod.h"
#include "ressources.h"
#include "saisie_actes.h"
#include "services_installables.h"
#include "specialite_executant.h"
#include "tables_dentaires.h"
#include "tables_tab.h"
#include "tarifs_conventionnels.h"
#include "textes_actes.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

// ---------------------------------------------------------------------------------------------
// Services of the other subsystems.

int32_t produit_lpp_repli(const char*, uint64_t) {
  Service_NonDisponible("PrixUnitaire.EstCodeProduitLPP");
  return 0;
}
int32_t tablgh_repli(const char*, uint64_t) {
  Service_NonDisponible("PrixUnitaire.EstCodeTablgh");
  return 0;
}
int32_t tabcodtr_repli(const char*, uint64_t) {
  Service_NonDisponible("PrixUnitaire.EstCodeTabcodtr");
  return 0;
}
int32_t est_lpp_repli(int32_t, int32_t) {
  Service_NonDisponible("PrixUnitaire.Acte_EstLPP");
  return 0;
}
int64_t cbase_repli(int32_t, int32_t, uint8_t*, uint64_t, uint64_t) {
  Service_NonDisponible("PrixUnitaire.AppliquerRegleCBase");
  return 0;
}
int32_t mtm_repli(int32_t, int32_t) {
  Service_NonDisponible("PrixUnitaire.Acte_AppliquerMTM");
  return 0;
}
int32_t exoneration_repli(int64_t, int32_t, int32_t, int64_t) {
  Service_NonDisponible("PrixUnitaire.DeterminerExoneration");
  return 1;
}

using S = ServicesPrixUnitaire;
using thelvane::runtime::Service;
thelvane::runtime::ServicesInstallables famille(
    "PrixUnitaire",
    S{produit_lpp_repli, tablgh_repli, tabcodtr_repli, est_lpp_repli, cbase_repli, mtm_repli,
      exoneration_repli},
    Service{"EstCodeProduitLPP", &S::EstCodeProduitLPP}, Service{"EstCodeTablgh", &S::EstCodeTablgh},
    Service{"EstCodeTabcodtr", &S::EstCodeTabcodtr}, Service{"Acte_EstLPP", &S::Acte_EstLPP},
    Service{"AppliquerRegleCBase", &S::AppliquerRegleCBase},
    Service{"Acte_AppliquerMTM", &S::Acte_AppliquerMTM},
    Service{"DeterminerExoneration", &S::DeterminerExoneration});

const S& services() { return famille.en_place(); }

// ---------------------------------------------------------------------------------------------
// The invoice zone.

constexpr int32_t kOptionTauxBaseLibre = 26;
constexpr int64_t kMajorationUrgence = 2260;
constexpr int32_t kRegimeSpecial = 10;

// Sums and products of amounts read from the zone or the tables, held at the 64-bit bounds
// instead of wrapping: no real amount comes near them.
int64_t somme_bornee(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b < 0 ? INT64_MIN : INT64_MAX;
  return r;
}
int64_t produit_borne(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  return r;
}

// A field of the invoice; empty when absent (an empty field reads as absent).
std::string champ(int32_t g, int32_t o, int32_t n) {
  return n <= 0 ? std::string() : Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, g, o, n);
}

// A numeric field: nothing when absent, 0 when it does not read as a number.
std::optional<int64_t> nombre(int32_t g, int32_t o, int32_t n) {
  if (champ(g, o, n).empty()) return std::nullopt;
  int64_t v = 0;
  if (KOB_Get_field_int(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &v) == 0) return 0;
  return v;
}

void ecrire(int32_t g, int32_t o, int32_t n, int64_t valeur) {
  if (ZoneFacture.donnees == nullptr || n <= 0) return;
  ZoneFacture.utilise += static_cast<uint64_t>(KOB_Replace_field_int(
      g, o, n, ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise, valeur));
}

// One act line of the invoice and its fields by role.
struct Ligne {
  int32_t groupe;
  int32_t occurrence;

  int32_t numero(Role r) const { return RoleDetail(groupe, r); }
  std::string texte_ou_vide(Role r) const { return champ(groupe, occurrence, numero(r)); }
  int64_t valeur(Role r, int64_t absent) const {
    return nombre(groupe, occurrence, numero(r)).value_or(absent);
  }
  void ecrire(Role r, int64_t v) const { ::ecrire(groupe, occurrence, numero(r), v); }

  ActeVOD vod() const { return ActeVOD{groupe, occurrence, ZoneFacture.donnees, ZoneFacture.utilise}; }
  // Offset of the act line in the zone; the used length when absent.
  uint64_t position() const {
    return ZoneFacture.donnees == nullptr
               ? 0
               : KOB_Find_struct(groupe, occurrence, ZoneFacture.donnees, ZoneFacture.utilise);
  }
};

// The total into field 10 of the act's group 1600 (the occurrence named by the line's field 1),
// and a value into field 2 of the first group 2020 at or after the act line.
void ecrire_total_et_complement(const Ligne& l, int64_t total, int64_t complement) {
  const int64_t entete = l.valeur(Role::numero, 0);
  if (entete > 0 && entete <= INT32_MAX) ecrire(kActe, static_cast<int32_t>(entete), 10, total);
  const uint64_t debut = l.position();
  if (ZoneFacture.donnees == nullptr || debut >= ZoneFacture.utilise) return;
  const uint64_t reste = ZoneFacture.utilise - debut;
  const uint64_t p = KOB_Find_struct(kComplementActe, 1, ZoneFacture.donnees + debut, reste);
  if (p >= reste) return;
  ZoneFacture.utilise += static_cast<uint64_t>(KOB_Replace_field_int(
      kComplementActe, 1, 2, ZoneFacture.donnees + debut, ZoneFacture.capacite - debut, reste,
      complement));
}

void tracer(int64_t fenetre, const std::string& texte) { Fen_AjouterChaine(fenetre, texte.c_str()); }

std::string code_profil(const std::string& code) { return code.substr(0, 15); }

// A [PU] or [Taux_base] override of the code: empty when there is none, else its value (0 when
// it does not read as a number).
std::optional<double> surcharge(const char* section, const std::string& code) {
  std::string valeur = FluxActes_Lire(section, code_profil(code).c_str(), 32);
  if (valeur.empty()) return std::nullopt;
  double v = 0;
  if (ChaineZVersReel(valeur.data(), &v) != 0) v = 0;
  return v;
}

int64_t prix_surcharge(const std::string& code, int64_t prix) {
  const std::optional<double> v = surcharge("PU", code);
  return v ? ArrondiEntier(*v * 100.0) : prix;
}

int32_t specialite_facture() {
  return static_cast<int32_t>(nombre(kPraticien, 1, champ::kPraticienSpecialite).value_or(0));
}

bool sous_convention() { return nombre(kPraticien, 1, champ::kPraticienConvention).value_or(0) != 0; }

// The tariff of kind `nature` of the line's code at its pricing date, from the conventional or
// the non-conventional table as the practitioner's convention says; messages on.
int64_t tarif(const Ligne& l, const std::string& code, int32_t nature) {
  const uint32_t date = Acte_DateTarif(l.groupe, l.occurrence);
  const int32_t specialite =
      SpecialiteExecutant(l.groupe, l.occurrence, ZoneFacture.donnees, ZoneFacture.utilise);
  if (sous_convention()) {
    const int32_t caisse =
        CaisseExecutant(l.groupe, l.occurrence, ZoneFacture.donnees, ZoneFacture.utilise);
    return Tarif_Conventionnel(code.data(), code.size(), date, specialite, caisse, nature, 1);
  }
  return Tarif_NonConventionnel(code.data(), code.size(), date, specialite, nature, 1);
}

// A rate cell as a whole percentage (blanks and one '%' may end it; a cell that does not read is
// 0); nothing when the cell is empty.
std::optional<int64_t> taux_cellule(const char* texte) {
  if (texte[0] == '\0') return std::nullopt;
  int64_t v = 0;
  if (ChaineVersEntierPourcent(texte, std::strlen(texte), &v) != CONVERSION_OK) v = 0;
  return v;
}

// The unit price of a GHS stay: the Ghs row of the number in the act's block (group 1700 field
// 4) valid at the pricing date; 0 without one.
int64_t prix_ghs(const Ligne& l) {
  uint64_t debut = 0, fin = 0;
  if (!l.vod().bloc(&debut, &fin)) return 0;
  const uint8_t* d = nullptr;
  uint64_t n = 0;
  if (KOB_Find_field(1700, 1, 4, ZoneFacture.donnees + debut, fin - debut, &d, &n) == 0) return 0;
  int64_t ghs = 0;
  if (ChaineVersEntier(reinterpret_cast<const char*>(d), n, &ghs) != CONVERSION_OK) return 0;
  char cle[16] = {};
  std::snprintf(cle, sizeof cle, "%4.4lld", static_cast<long long>(ghs));
  char prix[64] = {};
  if (Table_LirePeriode(cle, std::strlen(cle), 1, "Ghs", prix, sizeof prix, 2,
                        Acte_DateTarif(l.groupe, l.occurrence)) == 0)
    return 0;
  int64_t v = 0;
  return ChaineVersEntier(prix, std::strlen(prix), &v) == CONVERSION_OK ? v : 0;
}

// The sum of the unit amounts (field 10) of the first k LPP detail lines of the act's block.
int64_t prix_details_lpp(const Ligne& l, int64_t k) {
  uint64_t debut = 0, fin = 0;
  if (!l.vod().bloc(&debut, &fin)) return 0;
  int64_t somme = 0;
  const uint8_t* bloc = ZoneFacture.donnees + debut;
  for (int32_t i = 1; i <= k && KOB_Struct_exists(kLPP, i, bloc, fin - debut) != 0; ++i) {
    int64_t v = 0;
    if (KOB_Get_field_int(kLPP, i, 10, bloc, fin - debut, &v) != 0) somme = somme_bornee(somme, v);
  }
  return somme;
}

// The surcharge of a 1610 act by its surcharge code, traced.
int64_t majoration(int64_t fenetre, const Ligne& l, const std::string& code, int64_t cf,
                   int64_t pu) {
  const std::string jour = l.texte_ou_vide(Role::jour);
  if (jour.empty()) return 0;
  char nombre_texte[32] = {};
  const auto texte_montant = [&](int64_t s) {
    std::snprintf(nombre_texte, sizeof nombre_texte, "%lld", static_cast<long long>(s));
    return std::string(nombre_texte);
  };
  if (jour[0] == 'U') {
    const int64_t s = sous_convention() ? kMajorationUrgence : 0;
    tracer(fenetre, "\nMajoration d'urgence : " + texte_montant(s) + "c");
    return s;
  }
  if (jour[0] != 'N' && jour[0] != 'F') return 0;
  const bool nuit = jour[0] == 'N';
  const int32_t categorie = Acte_CategorieMajoration(code.data(), code.size(),
                                                     static_cast<int32_t>(cf));
  int64_t s = tarif(l, code, nuit ? kTarifMajorationNuit : kTarifMajorationFerie);
  if (categorie == 2)
    s = nuit ? Majoration_NuitPourcentage(s, cf, pu) : Majoration_FeriePourcentage(s, cf, pu);
  static const std::string ferie = "\nMajoration de dimanche ou jour férié : "_w1252.c_str();
  tracer(fenetre, (nuit ? std::string("\nMajoration de nuit : ") : ferie) + texte_montant(s) + "c" +
                      (categorie == 2 ? " (au pourcentage)" : ""));
  return s;
}

void tracer_prix(int64_t fenetre, int64_t pu) {
  static const std::string mot = "centiÞmes"_w1252.c_str();
  char t[48] = {};
  std::snprintf(t, sizeof t, "\n\nPrix unitaire : %lld", static_cast<long long>(pu));
  tracer(fenetre, t + mot);
}

int64_t arrondi_division(double numerateur, double diviseur) {
  return ArrondiEntier(numerateur / diviseur);
}

}  // namespace

ServicesPrixUnitaire PrixUnitaire_DefinirServices(const ServicesPrixUnitaire& s) {
  return famille.installer(s);
}

int64_t Majoration_NuitPourcentage(int64_t s, int64_t coefficient, int64_t prix) {
  const int64_t p = arrondi_division(static_cast<double>(coefficient) * static_cast<double>(prix) * 10.0,
                                     100.0 * 100.0);
  return p > s ? std::min(p, produit_borne(15, prix)) : s;
}

int64_t Majoration_FeriePourcentage(int64_t s, int64_t coefficient, int64_t prix) {
  const int64_t p = arrondi_division(static_cast<double>(coefficient) * static_cast<double>(prix) * 5.0,
                                     100.0 * 100.0);
  return p > s ? std::max(s, std::min(p, produit_borne(8, prix))) : s;
}

uint32_t Acte_LireDate(int32_t groupe, int32_t occurrence) {
  const std::string d = Ligne{groupe, occurrence}.texte_ou_vide(Role::date);
  if (d.size() < 8) return 0;
  int64_t v = 0;
  return ChaineVersEntier(d.data(), 8, &v) == CONVERSION_OK ? static_cast<uint32_t>(v) : 0;
}

uint32_t Acte_DateTarif(int32_t groupe, int32_t occurrence) {
  const uint32_t propre = Acte_LireDate(groupe, occurrence);
  const int32_t specialite = specialite_facture();
  if (specialite != 18 && specialite != 19 && specialite != 36) return propre;
  uint32_t derniere = 0;
  for (const int32_t g : {kDetailActe, kDetailActe1620, kDetailIndemnites})
    for (int32_t o = 1; ZoneFacture.donnees != nullptr &&
                        KOB_Struct_exists(g, o, ZoneFacture.donnees, ZoneFacture.utilise) != 0;
         ++o)
      derniere = std::max(derniere, Acte_LireDate(g, o));
  if (specialite != 18) return derniere;
  const std::string code = Ligne{groupe, occurrence}.texte_ou_vide(Role::code);
  char marque[16] = {};
  if (!code.empty() &&
      Table_Lire(code.data(), code.size(), 1, "TableB1b", marque, sizeof marque) != 0 &&
      marque[0] == '1')
    return derniere;
  return propre;
}

int16_t Acte_TauxBase(int64_t fenetre, int32_t groupe, int32_t occurrence) {
  const Ligne l{groupe, occurrence};
  const bool regime_special = nombre(kCaisse, 1, 1).value_or(0) == kRegimeSpecial;
  const std::string code = l.texte_ou_vide(Role::code);
  const uint32_t date = Acte_LireDate(groupe, occurrence);
  char specialite[8] = {};
  std::snprintf(specialite, sizeof specialite, "%2.2d",
                SpecialiteExecutant(groupe, occurrence, ZoneFacture.donnees, ZoneFacture.utilise));

  int64_t taux = 0;
  bool lu = false;
  char cellule[64] = {};
  if (!code.empty() &&
      Table_Lire(code.data(), code.size(), 1, "Table4b", cellule, sizeof cellule) != 0 &&
      Liste_Contient(cellule, specialite, 2) != 0 &&
      Table_LireColonne(regime_special ? 3 : 2, "Table4b", cellule, sizeof cellule) != 0) {
    if (const auto t = taux_cellule(cellule)) {
      taux = *t;
      lu = true;
    }
  }
  if (!lu && !code.empty() &&
      Table_LirePeriode(code.data(), code.size(), regime_special ? 10 : 9, "Table4", cellule,
                        sizeof cellule, 12, date) != 0) {
    if (const auto t = taux_cellule(cellule)) taux = *t;
  }
  if (Ressource_Existe(kOptionTauxBaseLibre) != 0) {
    if (const auto v = surcharge("Taux_base", code)) taux = ArrondiEntier(*v);
  }
  char t[96] = {};
  std::snprintf(t, sizeof t, " = %lld%%", static_cast<long long>(taux));
  tracer(fenetre, "\n\nTaux de base pour " + code + t);
  if (taux > l.valeur(Role::taux, 0)) l.ecrire(Role::taux, taux);
  return static_cast<int16_t>(std::clamp<int64_t>(taux, INT16_MIN, INT16_MAX));
}

int16_t Acte_TauxCentPourCent(int32_t groupe, int32_t occurrence) {
  const auto existe = [](int32_t g) {
    return ZoneFacture.donnees != nullptr &&
           KOB_Struct_exists(g, 1, ZoneFacture.donnees, ZoneFacture.utilise) != 0;
  };
  const bool soins_gratuits = existe(kNatureSoinsGratuits);
  if (!existe(kNatureMaternite) && !existe(kNatureAccidentTravail) && !soins_gratuits) return 1;
  if (!soins_gratuits &&
      services().DeterminerExoneration(0, groupe, occurrence, existe(kNatureAccidentTravail) ? 1 : 0) != 0)
    return 1;
  const Ligne l{groupe, occurrence};
  if (l.valeur(Role::taux, 0) <= 99) l.ecrire(Role::taux, 100);
  return 0;
}

namespace {

// A CCAM act line the pricing found no unit price for: its CCAM code and the report naming it.
struct ActeSansPrix {
  std::string code;
  std::string texte;
};
// The act lines noted, by occurrence of group 1610; each pricing of a line replaces its note.
struct EtatSansPrix {
  std::map<int32_t, ActeSansPrix> actes;
};
EtatSansPrix& sans_prix() {
  static EtatSansPrix e;
  return e;
}

void noter_acte_sans_prix(int64_t fenetre, int32_t n) {
  const ActeVOD acte{kDetailActe, n, ZoneFacture.donnees, ZoneFacture.utilise};
  const std::string code = acte.detail(2).value_or(std::string());
  const std::string activite = acte.detail(4).value_or(std::string());
  const std::string phase = acte.detail(5).value_or(std::string());
  tracer(fenetre, "\n\nPrix unitaire de " + code + " introuvable");
  sans_prix().actes[n] = {code, "Acte CCAM " + code + " (activit\xE9 " + activite + ", phase " + phase +
                                    ") : prix unitaire introuvable pour la grille tarifaire du praticien - "
                                    "l'acte ne peut \xEAtre factur\xE9 \xE0 une base nulle"};
}

}  // namespace

int32_t Actes_SignalerSansPrix(int64_t fenetre, const uint8_t* zone, uint64_t utilise) {
  std::map<int32_t, ActeSansPrix> notes;
  notes.swap(sans_prix().actes);
  int32_t signale = 0;
  for (const auto& [n, a] : notes) {
    const ActeVOD acte{kDetailActe, n, zone, utilise};
    if (zone == nullptr || KOB_Struct_exists(kDetailActe, n, zone, utilise) == 0 ||
        acte.detail(2).value_or(std::string()) != a.code)
      continue;
    Regle_Erreur(fenetre, a.texte, "Tarif non connu");
    signale = 1;
  }
  return signale;
}

int32_t Acte_CalculerPrixUnitaire(int64_t fenetre, int32_t n) {
  const Ligne l{kDetailActe, n};
  const std::string code = l.texte_ou_vide(Role::code);
  // Act entry always writes the coefficient; a line without one counts once (100 hundredths).
  const int64_t cf = l.valeur(Role::coefficient, 100);
  const int64_t q = l.valeur(Role::quantite, 1);
  const int64_t honoraires = l.valeur(Role::honoraires, 0);
  const std::string qualificatif = l.texte_ou_vide(Role::qualificatif);
  const ServicesPrixUnitaire& s = services();

  int64_t pu = 0;
  const bool hn = code == "HN";
  const bool ccam = Acte_EstCCAM(kDetailActe, n) != 0;
  if (hn) {
    pu = honoraires;
  } else if (s.EstCodeProduitLPP(code.c_str(), code.size()) != 0) {
    const int64_t k = l.valeur(Role::nombre, 0);
    pu = k > 0 ? prix_details_lpp(l, k) : q != 0 ? honoraires / q : honoraires;
    pu = prix_surcharge(code, pu);
  } else if (s.EstCodeTablgh(code.c_str(), code.size()) != 0) {
    pu = prix_ghs(l);
  } else if (s.EstCodeTabcodtr(code.c_str(), code.size()) != 0) {
    pu = honoraires;
  } else if (EstActeComplement(code.data(), code.size()) != 0) {
    pu = prix_surcharge(code, q != 0 ? honoraires / q : honoraires);
  } else if (!ccam) {
    pu = prix_surcharge(code, tarif(l, code, kTarifActe));
  }

  if (ccam) {
    int32_t prix_trouve = 0;
    ZoneFacture.utilise += static_cast<uint64_t>(AppliquerRegleCPuActe(
        kDetailActe, n, ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise, &prix_trouve));
    pu = l.valeur(Role::role11, 0);
    sans_prix().actes.erase(n);
    if (qualificatif == "N" && pu == 0) {
      pu = honoraires;
      l.ecrire(Role::role11, pu);
    } else if (prix_trouve == 0) {
      // A CCAM act nobody prices (no price on the practitioner's grid, no CCAMbis line, no [PU]
      // value) would go out with a base of 0 whatever its fee: noted, so that the closing stops
      // once the final rules have reported what the act breaks.
      noter_acte_sans_prix(fenetre, n);
    }
  } else {
    l.ecrire(Role::role11, pu);
  }
  tracer_prix(fenetre, pu);

  if (ccam) {
    ZoneFacture.utilise += static_cast<uint64_t>(s.AppliquerRegleCBase(
        kDetailActe, n, ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise));
    for (int32_t i = 1; i < n; ++i) s.Acte_AppliquerMTM(kDetailActe, i);
    return 0;
  }

  const int64_t sup = majoration(fenetre, l, code, cf, pu);
  const int64_t total = somme_bornee(
      arrondi_division(static_cast<double>(cf) * static_cast<double>(q) * static_cast<double>(pu),
                       100.0),
      sup);
  int64_t base = 0;
  if (!hn && qualificatif != "N") {
    base = total;
    if (Ressource_Existe(kOptionTauxBaseLibre) == 0 && s.Acte_EstLPP(kDetailActe, n) == 0 &&
        qualificatif != "G")
      base = std::min(honoraires, total);
  }
  l.ecrire(Role::base, base);
  ecrire_total_et_complement(l, total, base);
  return 0;
}

int32_t Indemnite_CalculerPrixUnitaire(int64_t fenetre, int32_t groupe, int32_t occurrence) {
  const Ligne l{groupe, occurrence};
  const std::string code = l.texte_ou_vide(Role::code);
  const int64_t pu = prix_surcharge(code, tarif(l, code, kTarifActe));
  tracer_prix(fenetre, pu);
  l.ecrire(Role::role11, pu);
  const int64_t q = l.valeur(Role::quantite, 1);
  const int64_t total = produit_borne(q, pu);
  const std::string qualificatif = l.texte_ou_vide(Role::qualificatif);
  const int64_t valeur = qualificatif == "N" ? 0 : total;
  const int64_t honoraires = l.valeur(Role::honoraires, 0);
  l.ecrire(Role::base, qualificatif == "G" || honoraires >= valeur ? valeur : honoraires);
  ecrire_total_et_complement(l, total, valeur);
  return 0;
}

ServicesPrixUnitaire PrixUnitaire_ServicesApplication() {
  ServicesPrixUnitaire s;
  s.EstCodeProduitLPP = EstCodeProduitLPP;
  s.EstCodeTablgh = EstCodeTablgh;
  s.EstCodeTabcodtr = EstCodeTabcodtr;
  s.Acte_EstLPP = Acte_EstLPP;
  s.AppliquerRegleCBase = AppliquerRegleCBaseFacture;
  s.Acte_AppliquerMTM = Acte_AppliquerMTM;
  return s;
}

void PrixUnitaire_Installer() {
  // The exoneration decision stays as its owner left it.
  ServicesPrixUnitaire s = PrixUnitaire_ServicesApplication();
  s.DeterminerExoneration = PrixUnitaire_DefinirServices(ServicesPrixUnitaire{}).DeterminerExoneration;
  PrixUnitaire_DefinirServices(s);

  ServicesClotureFacture cloture = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  cloture.PrixUnitaire_Armer = Tarif_MarquerConnu;
  cloture.PrixUnitaire_Valide = Tarif_EstConnu;
  cloture.Acte_CalculerPrixUnitaire = [](int64_t fenetre, int32_t occurrence) {
    Acte_CalculerPrixUnitaire(fenetre, occurrence);
  };
  cloture.Acte_CalculerPrixUnitaireAutre = [](int64_t fenetre, int32_t groupe, int32_t occurrence) {
    Indemnite_CalculerPrixUnitaire(fenetre, groupe, occurrence);
  };
  cloture.Acte_Taux100Nature = [](int32_t groupe, int32_t occurrence) -> int32_t {
    return Acte_TauxCentPourCent(groupe, occurrence);
  };
  cloture.Actes_SignalerSansPrix = Actes_SignalerSansPrix;
  ClotureFacture_DefinirServices(cloture);

  ServicesSaisieActes saisie = SaisieActes_DefinirServices(ServicesSaisieActes{});
  saisie.Acte_TauxBase = [](int64_t fenetre, int32_t groupe, int32_t occurrence) {
    Acte_TauxBase(fenetre, groupe, occurrence);
  };
  SaisieActes_DefinirServices(saisie);
}
