#include "regles_ccam_requetes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ccambis.h"
#include "chaines.h"
#include "chemins.h"
#include "configuration_demarrage.h"
#include "controle_ccam.h"
#include "consultations_ccam.h"
#include "convention_caisse.h"
#include "conversions_carte.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "definition_facture.h"
#include "fenetres_texte.h"
#include "parcours_soins_regles.h"
#include "prix_ccam.h"
#include "profils.h"
#include "rapport_regles.h"
#include "requetes_vod.h"
#include "ressources.h"
#include "saisie_actes.h"
#include "simulation.h"
#include "textes_actes.h"
#include "traces.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;

constexpr const char* kRegleCBase = "C-Base";
constexpr const char* kRegleCExoActe = "C-ExoActe";
constexpr const char* kRegleCExoPrevention = "C-ExoPrevention";
constexpr const char* kConsultationCCAM1 = "CCAM-1";

// Request capacities: a fixed part and 128 bytes a CCAM act sent, which a 3420, 3470 and 3411
// of ordinary values fill to about 110.
constexpr uint64_t kOctetsParActe = 128;
constexpr uint64_t kBaseFacture = 384, kBaseIncrement = 512, kBaseAutonome = 256;
constexpr uint64_t kTailleActeSeul = 512;
// Built-in option of an installation outside the card-billing network: no fee cap on the base,
// and the act flux's MCO/HAD factor on the stand-alone bases.
constexpr int32_t kOptionHorsReseau = 26;

// Invoice act fields (group 1610) and groups of an act's block.
constexpr int32_t kChampNumero = 1, kChampDate = 2, kChampDomicile = 3, kChampHonoraires = 6,
                  kChampQualificatif = 7, kChampPrix = 11, kChampBase = 12, kChampTaux = 13;
// The first group of an act's run in a request (3420) and in a "C-Base" answer (3421).
constexpr int32_t kGroupeTete = 3400, kGroupeActeRequete = 3420, kGroupeBaseReponse = 3421;
constexpr int32_t kGroupeExecutant = 1870, kGroupeBaseAvant = 2020, kGroupeExoneration = 1820,
                  kGroupePrestation = 1600;

// One request's names: the rule (or query), its heading and its status line's label (null: the
// request is not traced).
struct Regle {
  const char* nom;
  const char* titre;
  const char* libelle;
};

void tracer(const char* texte) { Fen_AjouterChaine(Fen_Trace(), texte); }

// The trace level that asks for detail lines.
constexpr int32_t kNiveauDetail = 2;

// Dumps a request or an answer of `longueur` bytes to the trace window. A request of the acts of
// the invoice carries one run of groups per act (its 3420, 3470 and 3411; an answer one 3421
// per act), and is made again at each act entered: dumped whole each time, the trace of an
// invoice would grow with the square of its acts. Whole when the trace level asks for detail
// or when the zone holds one act at most; otherwise the groups of the last act it carries (from
// the last group `premier_de_l_acte` on), the act that the request is made for, behind the
// request's head group 3400 (an answer has none).
void tracer_zone_actes(const uint8_t* zone, uint64_t longueur, int32_t premier_de_l_acte) {
  if (zone == nullptr || longueur == 0) return;
  uint64_t dernier = longueur;
  int32_t actes = 0;
  for (int32_t o = 1; KOB_Struct_exists(premier_de_l_acte, o, zone, longueur) != 0; ++o) {
    dernier = KOB_Find_struct(premier_de_l_acte, o, zone, longueur);
    actes = o;
  }
  if (Trace_Active() > kNiveauDetail || actes <= 1 || dernier >= longueur) {
    KOB_Trace_zone(Fen_Trace(), zone, longueur);
    return;
  }
  const uint64_t tete = static_cast<uint64_t>(KOB_Next_struct(zone) - zone);
  if (KOB_Get_struct_id(zone) == kGroupeTete && tete <= dernier) KOB_Trace_zone(Fen_Trace(), zone, tete);
  KOB_Trace_zone(Fen_Trace(), zone + dernier, longueur - dernier);
}

bool option_hors_reseau() {
  char t[8];
  return Ressource_Lire(kOptionHorsReseau, t, sizeof t) > 0;
}

std::optional<std::string> champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone,
                                 uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

// Field n of the first group g of the act's block.
std::optional<std::string> champ_bloc(const ActeVOD& a, int32_t g, int32_t n) {
  uint64_t d = 0, f = 0;
  if (!a.bloc(&d, &f)) return std::nullopt;
  return champ(g, 1, n, a.zone + d, f - d);
}

// Replaces field n of the first group g of the act's block; the change of the used length (0
// when the block has no such group).
int64_t remplacer_bloc(int32_t groupe, int32_t occurrence, int32_t g, int32_t n,
                       const std::string& v, uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  const ActeVOD a{groupe, occurrence, zone, utilise};
  uint64_t d = 0, f = 0;
  if (!a.bloc(&d, &f) || KOB_Struct_exists(g, 1, zone + d, f - d) == 0) return 0;
  return KOB_Replace_field(g, 1, n, zone + d, capacite - d, utilise - d, v.data(), v.size());
}

int64_t remplacer(int32_t g, int32_t o, int32_t n, const std::string& v, uint8_t* zone,
                  uint64_t capacite, uint64_t utilise) {
  return KOB_Replace_field(g, o, n, zone, capacite, utilise, v.data(), v.size());
}

bool nombre(const std::string& t, int64_t* v) {
  if (t.empty() || t.size() > 15) return false;
  int64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *v = n;
  return true;
}

int64_t nombre_ou_0(const std::optional<std::string>& t) {
  int64_t v = 0;
  return t && nombre(*t, &v) ? v : 0;
}

std::string texte(int64_t n) { return std::to_string(n); }

// A decimal text as a number (0 when it does not convert); a ',' reads as the decimal mark.
double decimal(std::string t) {
  for (char& c : t)
    if (c == ',') c = '.';
  char* fin = nullptr;
  const double v = std::strtod(t.c_str(), &fin);
  // Out of any sense ("1e308", "nan"): 0, so that rounding the amount stays defined.
  return fin == t.c_str() || !(v > -1e12 && v < 1e12) ? 0.0 : v;
}

// The value of [section] `code` in the act file (the main profile's value as default).
std::string surcharge(const char* section, const std::string& code, bool principal_d_abord) {
  if (code.empty()) return {};
  if (principal_d_abord) return FluxActes_Lire(section, code.c_str(), 64);
  return Ini_LireCle(section, code.c_str(), "", Chemin_FluxActes().c_str(), 64);
}

// [Base_remboursement] of the code in cents, when the act file has a value.
std::optional<int64_t> base_imposee(const std::string& code) {
  const std::string v = surcharge("Base_remboursement", code, false);
  if (v.empty()) return std::nullopt;
  return ArrondiEntier(decimal(v) * 100.0);
}

// The practitioner's fund: as a plain number ("000" below 1), or as text of at most 3
// characters ("000" when empty) for the requests built before the invoice.
std::string caisse_nombre() {
  const int64_t c =
      static_cast<int32_t>(GetPrivateProfileInt("PS", "Caisse", 0, Chemin_ProfilPrincipal()));
  return c > 0 ? texte(c) : std::string("000");
}
std::string caisse_texte() {
  const std::string c = Ini_LireCle("PS", "Caisse", "", Chemin_ProfilPrincipal(), 4);
  return c.empty() ? std::string("000") : c;
}

// The request as built, sent and traced; its answer. A request whose groups did not all fit is
// never sent: it ends as a failed rule, traced.
class Demande {
 public:
  Demande(const Regle& r, uint64_t capacite) : regle_(r), requete_(capacite) {
    complete_ = requete_.allouee();
  }
  // A group whose empty form (its fields and 3 bytes) would not fit is not even tried: the zone
  // library would put its "Erreur interne" box before the user for it.
  void ajouter(const GroupeVOD& g) {
    const uint64_t vide = g.champs.size() + 3;
    if (complete_ && (vide > requete_.capacite() - requete_.longueur() || !requete_.ajouter(g)))
      complete_ = false;
  }
  const RequeteVOD& requete() const { return requete_; }
  // Sends the request (a rule, or a query at `date`); the status.
  uint16_t appliquer(const std::string* date = nullptr) {
    if (!complete_) {
      const std::string format = "\n\n%s : requête non envoyée, elle ne tient pas dans %llu octets"_w1252.c_str();
      char t[200];
      std::snprintf(t, sizeof t, format.c_str(), regle_.libelle != nullptr ? regle_.libelle : regle_.nom,
                    static_cast<unsigned long long>(requete_.capacite()));
      tracer(t);
      return reponse.statut = kStatutVODAbsent;
    }
    if (regle_.titre != nullptr) tracer(regle_.titre);
    if (regle_.libelle != nullptr && requete_.longueur() != 0)
      tracer_zone_actes(requete_.donnees(), requete_.longueur(), kGroupeActeRequete);
    if (date != nullptr)
      VOD_Consulter(regle_.nom, *date, &requete_, reponse);
    else
      VOD_Appliquer(regle_.nom, requete_, reponse);
    if (regle_.libelle != nullptr) {
      char t[160];
      std::snprintf(t, sizeof t, "\n\n%s = %X  (taille=%u)", regle_.libelle, reponse.statut,
                    static_cast<unsigned>(reponse.longueur));
      tracer(t);
      if (reponse.longueur != 0) tracer_zone_actes(reponse.zone, reponse.longueur, kGroupeBaseReponse);
    }
    return reponse.statut;
  }
  ReponseVOD reponse;

 private:
  Regle regle_;
  RequeteVOD requete_;
  bool complete_ = false;
};

// The head group 3400.
void tete(Demande& d, const uint8_t* zone, uint64_t utilise, const std::string& caisse) {
  const std::string convention = champ(1120, 1, 5, zone, utilise).value_or(std::string());
  d.ajouter({3400, {convention, caisse}});
}

// The request groups of invoice act (g, o): 3420 from the invoice, 3470 with the classes, 3411
// with `prix` (empty: not written).
void groupes_acte(Demande& d, const ActeVOD& a, int16_t t41, int16_t t42, const std::string& prix) {
  auto f = [&](int32_t n) { return champ(a.groupe, a.occurrence, n, a.zone, a.utilise).value_or(std::string()); };
  auto det = [&](int32_t n) { return a.detail(n).value_or(std::string()); };
  const std::string numero = f(kChampNumero);
  const auto exe2 = champ_bloc(a, kGroupeExecutant, 2), exe3 = champ_bloc(a, kGroupeExecutant, 3);
  const std::string ps1 = exe2 ? *exe2 : champ(1120, 1, 1, a.zone, a.utilise).value_or(std::string());
  const std::string ps2 = exe3 ? *exe3 : champ(1120, 1, 2, a.zone, a.utilise).value_or(std::string());
  const std::string v[] = {f(kChampDate), f(kChampDomicile), det(2), det(4), det(5), det(6),
                           det(7),        det(8),          det(9), det(10), det(11), det(12)};
  d.ajouter({3420, {numero, v[0], v[1], "", v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                    v[10], v[11], ps1, ps2}});
  const std::string s41 = texte(t41), s42 = texte(t42);
  d.ajouter({3470, {numero, s41, s42}});
  d.ajouter({3411, {numero, prix}});
}

// How the unit price of 3411 is taken for an invoice act.
enum class PrixEnvoye { champ_11, regle_cpu };

std::string prix_envoye(const ActeVOD& a, PrixEnvoye p) {
  if (p == PrixEnvoye::champ_11)
    return champ(a.groupe, a.occurrence, kChampPrix, a.zone, a.utilise).value_or(std::string());
  char prix[32] = {};
  return AppliquerRegleCPuActe(a.groupe, a.occurrence, a.zone, a.utilise, prix, sizeof prix) == 1
             ? std::string(prix)
             : std::string();
}

// The CCAM acts among acts 1 to n sent in one "C-Base" request; their occurrences in order.
std::vector<int32_t> envoyer_actes(Demande& d, int32_t groupe, int32_t n, const uint8_t* zone,
                                   uint64_t utilise, PrixEnvoye p) {
  std::vector<int32_t> ccam;
  tete(d, zone, utilise, caisse_nombre());
  const int16_t t41 = ChercherTable41Facture(zone, utilise);
  const int16_t t42 = ChercherTable42Facture(zone, utilise);
  for (int32_t o = 1; o <= n; ++o) {
    if (Acte_EstCCAMZone(groupe, o, zone, utilise) == 0) continue;
    const ActeVOD a{groupe, o, zone, utilise};
    groupes_acte(d, a, t41, t42, prix_envoye(a, p));
    ccam.push_back(o);
  }
  return ccam;
}

// The rank (from 1) of occurrence o among the CCAM acts sent; 0 when it was not sent.
int32_t rang(const std::vector<int32_t>& ccam, int32_t o) {
  for (std::size_t i = 0; i < ccam.size(); ++i)
    if (ccam[i] == o) return static_cast<int32_t>(i) + 1;
  return 0;
}

// The first characters of the act's modifier fields (2100 fields 6 to 9).
std::string modificateurs_acte(const ActeVOD& a) {
  std::string m;
  for (int32_t n = 6; n <= 9; ++n) {
    const std::string v = a.detail(n).value_or(std::string());
    if (!v.empty()) m += v[0];
  }
  return m;
}

// The base computed here from the act's unit price: its modifiers (percentages alone, or with
// their amounts) and its association code.
int64_t base_locale(const ActeVOD& a, bool montants, int16_t t41, int16_t t42) {
  int64_t base = nombre_ou_0(champ(a.groupe, a.occurrence, kChampPrix, a.zone, a.utilise));
  const std::string date = a.date(), m = modificateurs_acte(a);
  if (montants)
    TB11_AppliquerModificateurs(t41, t42, date.c_str(), m.c_str(), &base);
  else
    TB11_AppliquerPourcentages(t41, t42, date.c_str(), m.c_str(), &base);
  int64_t association = 0;
  if (nombre(a.detail(10).value_or(std::string()), &association))
    TB02_AppliquerAssociation(t41, t42, date.c_str(), static_cast<int32_t>(association), &base);
  return base;
}

std::string code_ccam(const ActeVOD& a) { return a.detail(2).value_or(std::string()); }

// The occurrence of the prestation group 1600 whose number (field 1) is `numero`; 0 when none.
int32_t prestation(const std::string& numero, const uint8_t* zone, uint64_t utilise) {
  for (int32_t o = 1; KOB_Struct_exists(kGroupePrestation, o, zone, utilise) != 0; ++o)
    if (champ(kGroupePrestation, o, 1, zone, utilise) == numero) return o;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// C-Base on the invoice.

int64_t AppliquerRegleCBaseFacture(int32_t groupe, int32_t n, uint8_t* zone, uint64_t capacite,
                                   uint64_t utilise) {
  if (zone == nullptr || n < 1) return 0;
  Demande d({kRegleCBase, "\n\nC-Base", "C-Base"}, static_cast<uint64_t>(n) * kOctetsParActe + kBaseFacture);
  const std::vector<int32_t> ccam = envoyer_actes(d, groupe, n, zone, utilise, PrixEnvoye::champ_11);
  const uint16_t statut = d.appliquer();
  const bool sans_plafond = option_hors_reseau();
  const int16_t t41 = statut == 0 ? 0 : ChercherTable41Facture(zone, utilise);
  const int16_t t42 = statut == 0 ? 0 : ChercherTable42Facture(zone, utilise);
  int64_t c = 0;
  for (std::size_t r = 0; r < ccam.size(); ++r) {
    const int32_t o = ccam[r];
    const ActeVOD a{groupe, o, zone, utilise + c};
    const std::string qualificatif = champ(groupe, o, kChampQualificatif, zone, utilise + c).value_or(std::string());
    const int64_t honoraires = nombre_ou_0(champ(groupe, o, kChampHonoraires, zone, utilise + c));
    std::optional<int64_t> base;
    std::optional<std::string> avant;
    if (statut == 0) {
      const auto b = d.reponse.nombre(3421, static_cast<int32_t>(r) + 1, 2);
      if (b) {
        const int32_t p = prestation(champ(groupe, o, kChampNumero, zone, utilise + c).value_or(std::string()),
                                     zone, utilise + c);
        if (p != 0) c += KOB_Replace_field_int(kGroupePrestation, p, 10, zone, capacite, utilise + c, *b);
        int64_t v = *b;
        if (!qualificatif.empty() && qualificatif[0] == 'N') v = 0;
        if (!sans_plafond && honoraires < v && (qualificatif.empty() || qualificatif[0] != 'G'))
          v = honoraires;
        base = v;
      }
      avant = d.reponse.champ(3421, static_cast<int32_t>(r) + 1, 4);
    } else {
      int64_t v = base_locale(a, true, t41, t42);
      if (!sans_plafond && honoraires < v) v = honoraires;
      base = v;
      avant = texte(v);
    }
    if (base) c += KOB_Replace_field_int(groupe, o, kChampBase, zone, capacite, utilise + c, *base);
    if (avant) c += remplacer_bloc(groupe, o, kGroupeBaseAvant, 2, *avant, zone, capacite, utilise + c);
    if (const auto impose = base_imposee(code_ccam(ActeVOD{groupe, o, zone, utilise + c}))) {
      c += KOB_Replace_field_int(groupe, o, kChampBase, zone, capacite, utilise + c, *impose);
      c += remplacer_bloc(groupe, o, kGroupeBaseAvant, 2, texte(*impose), zone, capacite, utilise + c);
    }
  }
  return c;
}

int32_t AppliquerRegleCBaseModificateurs(int32_t groupe, int32_t k, const uint8_t* zone,
                                         uint64_t utilise, int64_t* base) {
  if (base != nullptr) *base = 0;
  if (zone == nullptr || k < 1) return 0;
  Demande d({kRegleCBase, nullptr, "C-Base (y/c modif.)"}, static_cast<uint64_t>(k) * kOctetsParActe + kBaseFacture);
  const std::vector<int32_t> ccam = envoyer_actes(d, groupe, k, zone, utilise, PrixEnvoye::regle_cpu);
  if (d.appliquer() != 0) return 0;
  const int32_t r = rang(ccam, k);
  const auto b = r == 0 ? std::nullopt : d.reponse.nombre(3421, r, 2);
  if (!b) return 0;
  if (base != nullptr) *base = *b;
  return 1;
}

int32_t AppliquerRegleCBaseHorsModificateurs(int32_t groupe, int32_t k, const uint8_t* zone,
                                             uint64_t utilise, int64_t* base) {
  if (zone == nullptr || k < 1 || base == nullptr) return 0;
  Demande d({kRegleCBase, "\n\nC-Base (hors modif.)", "C-Base (hors modif.)"},
            static_cast<uint64_t>(k) * kOctetsParActe + kBaseFacture);
  const std::vector<int32_t> ccam = envoyer_actes(d, groupe, k, zone, utilise, PrixEnvoye::champ_11);
  int32_t resultat = 0;
  const ActeVOD a{groupe, k, zone, utilise};
  if (d.appliquer() == 0) {
    const int32_t r = rang(ccam, k);
    const auto b = r == 0 ? std::nullopt : d.reponse.nombre(3421, r, 3);
    if (b) {
      *base = *b;
      resultat = 1;
    }
  } else {
    if (rang(ccam, k) != 0)
      *base = base_locale(a, false, ChercherTable41Facture(zone, utilise), ChercherTable42Facture(zone, utilise));
    resultat = 1;
  }
  if (const auto impose = base_imposee(code_ccam(a))) {
    *base = *impose;
    resultat = 1;
  }
  return resultat;
}

// ---------------------------------------------------------------------------------------------
// C-Base of the act being entered, and before the invoice.

namespace {

// Fields 8 to 14 of a 3420 built from texts typed or read: a character is written when it is
// not a blank, '_' or the end of its text; the first end stops the modifiers.
std::string caractere_saisi(const std::string& t, std::size_t i) {
  if (i >= t.size()) return {};
  const char c = t[i];
  return c == ' ' || c == '_' ? std::string() : std::string(1, c);
}

bool sans_modificateurs(const std::string& m) {
  const std::string neant = "NéANT"_w1252.c_str();
  return m.find(neant) != std::string::npos;
}

// An act given by its values (the act being entered, an act-flux item).
struct ActeSaisi {
  std::string date_heure, domicile, code, activite, phase, modificateurs, association,
      exceptionnel, supplement;
};

void groupes_saisis(Demande& d, const std::string& numero, const ActeSaisi& s, const std::string& ps1,
                    const std::string& ps2, int16_t t41, int16_t t42, const std::string& prix) {
  std::string m[4];
  if (!sans_modificateurs(s.modificateurs))
    for (std::size_t i = 0; i < 4 && i < s.modificateurs.size(); ++i) m[i] = caractere_saisi(s.modificateurs, i);
  d.ajouter({3420, {numero, s.date_heure, s.domicile, "", s.code, s.activite, s.phase, m[0], m[1],
                    m[2], m[3], s.association, s.exceptionnel, s.supplement, ps1, ps2}});
  const std::string s41 = texte(t41), s42 = texte(t42);
  d.ajouter({3470, {numero, s41, s42}});
  d.ajouter({3411, {numero, prix}});
}

// The practitioner's values of the invoice head: speciality (1120/6), convention (1120/5),
// the flags (1100/2).
struct TeteFacture {
  int32_t specialite = 0;
  std::string convention, ps1, ps2;
  int64_t drapeaux = 0;
  int16_t t41 = 0, t42 = 0;
};

TeteFacture lire_tete(const uint8_t* zone, uint64_t utilise) {
  TeteFacture t;
  t.specialite = static_cast<int32_t>(nombre_ou_0(champ(1120, 1, 6, zone, utilise)));
  t.convention = champ(1120, 1, 5, zone, utilise).value_or(std::string());
  t.ps1 = champ(1120, 1, 1, zone, utilise).value_or(std::string());
  t.ps2 = champ(1120, 1, 2, zone, utilise).value_or(std::string());
  t.drapeaux = nombre_ou_0(champ(1100, 1, 2, zone, utilise));
  t.t41 = ChercherTable41(t.specialite, t.convention.c_str());
  t.t42 = ChercherTable42(t.drapeaux);
  return t;
}

// "C-Pu" of an act given by its values; the price text when answered, or the act flux's [PU]
// price, which the closing's own request gives the act line too: a host that prices an act the
// rules do not and leaves its fee to the workstation gets the base of that price, not 0.
std::optional<std::string> prix_saisi(const TeteFacture& t, const std::string& caisse,
                                      const ActeSaisi& s) {
  char prix[32] = {};
  const std::string date = s.date_heure.substr(0, 8);
  if (AppliquerRegleCPu(t.specialite, t.convention.c_str(), caisse.c_str(), t.drapeaux,
                        s.code.c_str(), s.activite.empty() ? '\0' : s.activite[0],
                        s.phase.empty() ? '\0' : s.phase[0], date.c_str(), prix, sizeof prix) != 1 &&
      prix[0] == '\0')
    return std::nullopt;
  return std::string(prix);
}

// When the rule gives a base of 0 and the code's CCAM-22 indicator is 0, the unit price stands
// for it.
bool prix_remplace_base(const std::string& code, const std::string& date) {
  int32_t indicateur = 1;
  CCAM22_IndicateurCode(code.c_str(), date.c_str(), 0, &indicateur);
  return indicateur == 0;
}

}  // namespace

int32_t AppliquerRegleCBaseIncrement(int32_t groupe, int32_t n, const char* code,
                                     const char* date_heure, int32_t domicile,
                                     const char* code_ccam, const char* activite_phase,
                                     const char* modificateurs, int32_t association,
                                     int32_t remboursement_exceptionnel,
                                     int32_t supplement_charge, const uint8_t* zone,
                                     uint64_t utilise, int64_t* base) {
  if (base == nullptr) return 0;
  const int32_t deja = n < 0 ? 0 : n;
  Demande d({kRegleCBase, nullptr, "C-Base (y/c modif.) incr."},
            static_cast<uint64_t>(deja) * kOctetsParActe + kBaseIncrement);
  const std::string caisse = caisse_texte();
  tete(d, zone, utilise, caisse);
  const TeteFacture t = lire_tete(zone, utilise);
  int32_t rang_nouveau = 1;
  for (int32_t o = 1; o <= deja && zone != nullptr; ++o) {
    if (Acte_EstCCAMZone(groupe, o, zone, utilise) == 0) continue;
    const ActeVOD a{groupe, o, zone, utilise};
    groupes_acte(d, a, t.t41, t.t42, prix_envoye(a, PrixEnvoye::regle_cpu));
    ++rang_nouveau;
  }
  const std::string ap = activite_phase == nullptr ? "" : activite_phase;
  ActeSaisi s;
  s.date_heure = date_heure == nullptr ? "" : date_heure;
  s.domicile = domicile != 0 ? "1" : "0";
  s.code = code_ccam == nullptr ? "" : code_ccam;
  s.activite = caractere_saisi(ap, 0);
  s.phase = caractere_saisi(ap, 1);
  s.modificateurs = modificateurs == nullptr ? "" : modificateurs;
  s.association = association > 0 ? texte(association) : "";
  s.exceptionnel = remboursement_exceptionnel != 0 ? "O" : "";
  s.supplement = supplement_charge != 0 ? "C" : "";
  const bool nouveau = code != nullptr && std::strcmp(code, "CCAM") == 0;
  const std::optional<std::string> pu = prix_saisi(t, caisse, s);
  if (nouveau) groupes_saisis(d, texte(rang_nouveau), s, t.ps1, t.ps2, t.t41, t.t42, pu.value_or(""));
  const std::string date = s.date_heure.substr(0, 8);

  if (d.appliquer() != 0) {
    *base = 0;
    if (!pu) return 0;
    int64_t b = nombre_ou_0(pu);
    if (!s.modificateurs.empty() && !sans_modificateurs(s.modificateurs))
      TB11_AppliquerModificateurs(t.t41, t.t42, date.c_str(), s.modificateurs.c_str(), &b);
    if (association > 0)
      TB02_AppliquerAssociation(t.t41, t.t42, date.c_str(), association, &b);
    *base = b;
    return 1;
  }
  const auto b = nouveau ? d.reponse.nombre(3421, rang_nouveau, 2) : std::nullopt;
  if (!b) return 0;
  *base = *b;
  if (*b == 0 && prix_remplace_base(s.code, date) && pu) *base = nombre_ou_0(pu);
  return 1;
}

namespace {

// The stand-alone request's lists of [Prestation], one item an act.
struct ListesFlux {
  std::string date, domicile, code, montant, code_ccam, compl_ccam, modificateurs, suppl, coef;
  int32_t actes = 0;
};

std::string majuscules(std::string t) {
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

ListesFlux lire_listes(const char* flux) {
  auto lire = [&](const char* cle, const char* defaut) {
    return Ini_LireCle("Prestation", cle, defaut, flux, 4096);
  };
  std::string date_defaut = Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", Chemin_ProfilPrincipal(), 9);
  if (date_defaut.empty()) date_defaut = std::string(DateHeureCourante()).substr(0, 8);
  ListesFlux l;
  l.date = majuscules(lire("Date", date_defaut.c_str()));
  l.domicile = majuscules(lire("Domicile", "N"));
  l.code = majuscules(lire("Code", ""));
  l.montant = lire("Montant_honoraires", "");
  l.code_ccam = majuscules(lire("Code_CCAM", ""));
  l.compl_ccam = majuscules(lire("Code_compl_CCAM", "10"));
  l.modificateurs = majuscules(lire("Modificateurs_CCAM", ""));
  l.suppl = majuscules(lire("Code_suppl_CCAM", ""));
  l.coef = lire("CoefMCOHAD", "0");
  l.actes = Actes_NombreElements(l.code, false);
  return l;
}

// Item i of an act-flux list.
std::string item(const std::string& liste, bool numerique, int32_t i) {
  return Actes_Element(liste, numerique, i);
}

// An act-flux item as an act given by its values.
ActeSaisi acte_flux(const ListesFlux& l, int32_t i) {
  ActeSaisi s;
  char date[32] = {};
  const std::string jour = item(l.date, false, i);
  const int64_t d = Actes_DateAAAAMMJJ(jour);
  if (d > 0) std::snprintf(date, sizeof date, "%08lld0000", static_cast<long long>(d));
  s.date_heure = date;
  s.domicile = item(l.domicile, false, i) == "O" ? "1" : "0";
  s.code = item(l.code_ccam, false, i);
  const std::string ap = item(l.compl_ccam, false, i);
  s.activite = caractere_saisi(ap, 0);
  s.phase = caractere_saisi(ap, 1);
  s.modificateurs = item(l.modificateurs, false, i);
  const std::string suppl = item(l.suppl, false, i);
  s.association = caractere_saisi(suppl, 0);
  s.exceptionnel = caractere_saisi(suppl, 1);
  if (suppl.size() >= 2) {
    s.supplement = caractere_saisi(suppl, 2);
    if (s.supplement == "O") s.supplement = "C";
  }
  return s;
}

// The amount of an item in euros with two decimals.
std::string euros(int64_t centimes) {
  char t[32];
  std::snprintf(t, sizeof t, "%lld.%02lld", static_cast<long long>(centimes / 100),
                static_cast<long long>(centimes % 100));
  return t;
}

}  // namespace

int32_t AppliquerRegleCBaseAutonome(const uint8_t* zone, uint64_t utilise, const char* flux) {
  if (flux == nullptr || flux[0] == '\0') return 0;
  const ListesFlux l = lire_listes(flux);
  std::vector<int32_t> ccam;
  int32_t a_calculer = 0;
  for (int32_t i = 0; i < l.actes; ++i) {
    if (item(l.code, false, i) != "CCAM") continue;
    ccam.push_back(i);
    if (item(l.montant, true, i) == "?") ++a_calculer;
  }
  if (a_calculer == 0) return 0;

  Demande d({kRegleCBase, nullptr, "C-Base autonome"},
            (static_cast<uint64_t>(ccam.size()) + 1) * kOctetsParActe + kBaseAutonome);
  const std::string caisse = caisse_texte();
  tete(d, zone, utilise, caisse);
  const TeteFacture t = lire_tete(zone, utilise);
  std::vector<std::optional<std::string>> prix;
  for (std::size_t r = 0; r < ccam.size(); ++r) {
    const ActeSaisi s = acte_flux(l, ccam[r]);
    prix.push_back(prix_saisi(t, caisse, s));
    groupes_saisis(d, texte(static_cast<int64_t>(r) + 1), s, t.ps1, t.ps2, t.t41, t.t42,
                   prix.back().value_or(""));
  }
  const uint16_t statut = d.appliquer();
  if (statut != 0) return statut;

  // The whole list is built first, then written once: the flux file is replaced through a
  // temporary file, so a failure never leaves it cut short.
  const bool hors_reseau = option_hors_reseau();
  std::string montants;
  std::size_t r = 0;
  for (int32_t i = 0; i < l.actes; ++i) {
    std::string m = item(l.montant, true, i);
    if (r < ccam.size() && ccam[r] == i) {
      const auto base = d.reponse.nombre(3421, static_cast<int32_t>(r) + 1, 4);
      if (m == "?" && base) {
        const ActeSaisi s = acte_flux(l, i);
        int64_t montant = *base;
        if (montant == 0 && prix_remplace_base(s.code, s.date_heure.substr(0, 8)))
          montant = nombre_ou_0(prix[r]);
        if (hors_reseau) {
          double facteur = decimal(item(l.coef, true, i));
          if (facteur == 0.0) facteur = 1.0;
          montant = ArrondiEntier(static_cast<double>(montant) * facteur);
          DefinirCoefficient(facteur);
        }
        m = euros(montant);
      }
      ++r;
    }
    montants += (i == 0 ? "" : "+") + m;
  }
  WritePrivateProfileString("Prestation", "Montant_honoraires", montants.c_str(), flux);
  Ini_ViderSiModifie(flux, true);
  return statut;
}

// ---------------------------------------------------------------------------------------------
// Exoneration and the single-act queries.

int64_t Exoneration_NoterJustification(int32_t groupe, int32_t occurrence, const char* code,
                                       uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  if (zone == nullptr || code == nullptr) return 0;
  const ActeVOD a{groupe, occurrence, zone, utilise};
  const auto actuel = champ_bloc(a, kGroupeExoneration, 2);
  if (!actuel) return 0;
  const bool cede = actuel->empty() || (*actuel)[0] == '0' || (*actuel)[0] == '9';
  if (cede ? code[0] == '\0' : code[0] != '7') return 0;
  return remplacer_bloc(groupe, occurrence, kGroupeExoneration, 2, code, zone, capacite, utilise);
}

namespace {

// The request of "C-ExoActe": 3400, 3440 and 3421 for the act.
void demande_exo_acte(Demande& d, int32_t groupe, int32_t o, char marque, const uint8_t* zone,
                      uint64_t utilise) {
  const ActeVOD a{groupe, o, zone, utilise};
  tete(d, zone, utilise, caisse_nombre());
  const std::string date = champ(groupe, o, kChampDate, zone, utilise).value_or(std::string());
  const std::string code = code_ccam(a);
  const std::string m = marque != 0 ? std::string(1, marque) : std::string();
  d.ajouter({3440, {"1", date, code, m}});
  int64_t sans_modificateurs = 0;
  if (AppliquerRegleCBaseHorsModificateurs(groupe, o, zone, utilise, &sans_modificateurs) != 1)
    sans_modificateurs = 0;
  const std::string base = champ(groupe, o, kChampBase, zone, utilise).value_or(std::string());
  const std::string hors = texte(sans_modificateurs);
  const std::string avant = champ_bloc(a, kGroupeBaseAvant, 2).value_or(std::string());
  d.ajouter({3421, {"1", base, hors, avant}});
}

bool non_vide(const std::optional<std::string>& t) { return t && !t->empty(); }

}  // namespace

int64_t AppliquerRegleCExoActe(int32_t groupe, int32_t occurrence, char marque, uint8_t* zone,
                               uint64_t capacite, uint64_t utilise) {
  if (zone == nullptr) return 0;
  Demande d({kRegleCExoActe, "\n\nC-ExoActe", "C-ExoActe"}, kTailleActeSeul);
  demande_exo_acte(d, groupe, occurrence, marque, zone, utilise);
  const uint16_t statut = d.appliquer();
  int64_t c = 0;
  if (statut == 0 && d.reponse.longueur != 0) {
    const std::string q = champ(groupe, occurrence, kChampQualificatif, zone, utilise).value_or(std::string());
    const bool qualifie = !q.empty() && (q[0] == 'G' || q[0] == 'N');
    const auto taux = d.reponse.champ(3431, 1, 2), justification = d.reponse.champ(3431, 1, 3);
    if (non_vide(taux) && !qualifie) c += remplacer(groupe, occurrence, kChampTaux, *taux, zone, capacite, utilise);
    if (non_vide(justification) && qualifie && (*justification)[0] == 'C')
      EtatRegles() |= kEtatReglesExonerationC;
    if (non_vide(justification) && !qualifie)
      c += Exoneration_NoterJustification(groupe, occurrence, justification->c_str(), zone, capacite, utilise + c);
  } else if (statut != 0 && Configuration_Reglages().ccam_bis != 0) {
    c += CCAMbis_AppliquerExoneration(groupe, occurrence, zone, capacite, utilise);
  }
  const std::string code = code_ccam(ActeVOD{groupe, occurrence, zone, utilise + c});
  const std::string etm = surcharge("ETM", code, true);
  if (!etm.empty())
    c += remplacer_bloc(groupe, occurrence, kGroupeExoneration, 2, etm, zone, capacite, utilise + c);
  const std::string taux = surcharge("Taux", code, true);
  if (!taux.empty())
    c += KOB_Replace_field_int(groupe, occurrence, kChampTaux, zone, capacite, utilise + c,
                               ArrondiEntier(decimal(taux)));
  return c;
}

int32_t AppliquerRegleCExoActeFacture(int32_t groupe, int32_t occurrence, char marque,
                                      const uint8_t* zone, uint64_t utilise, int32_t* exonere) {
  if (zone == nullptr) return 0;
  Demande d({kRegleCExoActe, "\n\nC-ExoActe(Top Fact.)", "C-ExoActe(Top Fact.)"}, kTailleActeSeul);
  demande_exo_acte(d, groupe, occurrence, marque, zone, utilise);
  if (d.appliquer() != 0) return 0;
  const auto top = d.reponse.champ(3441, 1, 2);
  if (!non_vide(top)) return 0;
  if ((*top)[0] == 'O' && exonere != nullptr) *exonere = 1;
  return 1;
}

int64_t AppliquerRegleCExoPrevention(int32_t groupe, int32_t occurrence, char marque,
                                     uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  if (zone == nullptr) return 0;
  const ActeVOD a{groupe, occurrence, zone, utilise};
  Demande d({kRegleCExoPrevention, nullptr, "C-ExoPrevention"}, kTailleActeSeul);
  const std::string date = champ(groupe, occurrence, kChampDate, zone, utilise).value_or(std::string());
  const std::string code = code_ccam(a);
  const std::string m = marque != 0 ? std::string(1, marque) : std::string();
  d.ajouter({3430, {"1", date, code, m}});
  if (d.appliquer() != 0) return 0;
  int64_t c = 0;
  const auto taux = d.reponse.champ(3431, 1, 2), justification = d.reponse.champ(3431, 1, 3);
  if (non_vide(taux)) c += remplacer(groupe, occurrence, kChampTaux, *taux, zone, capacite, utilise);
  if (non_vide(justification))
    c += remplacer_bloc(groupe, occurrence, kGroupeExoneration, 2, *justification, zone, capacite, utilise + c);
  return c;
}

int32_t CCAM1_ActeConnu(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                        uint64_t utilise) {
  if (zone == nullptr) return 0;
  const ActeVOD a{groupe, occurrence, zone, utilise};
  Demande d({kConsultationCCAM1, nullptr, nullptr}, kTailleActeSeul);
  const std::string code = code_ccam(a);
  d.ajouter({3100, {code}});
  const std::string date = a.date();
  if (d.appliquer(&date) != 0) return 0;
  const auto r = d.reponse.champ(3116, 1, 1);
  return r && !r->empty() && (*r)[0] == 'O' ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The places filled.

void ReglesCCAM_Installer() {
  ServicesDefinitionFacture definition = DefinitionFacture_DefinirServices(ServicesDefinitionFacture{});
  definition.AppliquerRegleCBaseAutonome = AppliquerRegleCBaseAutonome;
  DefinitionFacture_DefinirServices(definition);
  ServicesControleCCAM controle = ControleCCAM_DefinirServices(ServicesControleCCAM{});
  controle.BaseRemboursementCCAM = AppliquerRegleCBaseModificateurs;
  ControleCCAM_DefinirServices(controle);
  ServicesCCAMbis ccambis = CCAMbis_DefinirServices(ServicesCCAMbis{});
  ccambis.ActeConnu = CCAMbis_ActeConnu;
  ccambis.Regroupement = CCAMbis_RemplacerCodeActe;
  CCAMbis_DefinirServices(ccambis);
  ServicesCCAMbisPrix prix = CCAMbisPrix_DefinirServices(ServicesCCAMbisPrix{});
  prix.Prix = [](const char* code, char activite, char phase, const char* date, char* sortie,
                 uint64_t taille) {
    const char a[2] = {activite, '\0'}, p[2] = {phase, '\0'};
    return CCAMbis_LirePrix(code, a, p, date, sortie, taille);
  };
  prix.PrixActe = CCAMbis_NoterPrixActe;
  CCAMbisPrix_DefinirServices(prix);
}
