// Act entry. The act source is read item by item (each key into a 4096-byte value, split into its
// list), the act dialog is built from the items, validated silently or shown, and the act is
// written at the end of the invoice zone from the values the dialog ended with. Everything
// written after the act's first group is rolled back by cutting the zone to the length it had
// before the act (L0), which removes the act's groups since they were all appended behind it.
#include "saisie_actes.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "cases_oui_non.h"
#include "chaines.h"
#include "chemins.h"
#include "codes_affines.h"
#include "commande.h"
#include "commandes_facture.h"
#include "configuration_demarrage.h"
#include "conversions_carte.h"
#include "convention_caisse.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "donnees_acte.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "ps_origine_executant.h"
#include "ressources.h"
#include "resume_facture.h"
#include "retour.h"
#include "scanner.h"
#include "services_installables.h"
#include "simulation.h"
#include "specialite_executant.h"
#include "specialites.h"
#include "tables_tab.h"
#include "textes_actes.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zones_facture.h"

using thelvane::cp1252::operator""_w1252;

namespace {

namespace zf = zone_facture;

// Bits of Mode_KOB and of its copy in Etat. With kBitFlux a refused act can end the invoice,
// kBitSilence lets a flux act be validated without showing the dialog, and kBitSuite makes
// fin_de_run keep the source and the silence for a following run.
constexpr uint64_t kBitFlux = 0x10;
constexpr uint64_t kBitSilence = 0x20;
constexpr uint64_t kBitSuite = 0x40;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauQuestion = 0x10 | 0x20;
constexpr int32_t kReponseOui = 2;
constexpr int32_t kOptionFenetreParente = 9;

// An act is one group 1600 followed by one detail group, 1610, 1620 or 1630. Fields 1 to 3 of the
// 1600 hold the act number, the detail group's id and its occurrence, which links the two.
constexpr int32_t kActe = 1600, kChampsActe = 13;
constexpr int32_t k1610 = 1610, k1620 = 1620, k1630 = 1630;
// Once this group is in the zone the invoice is closed: executer answers 2 and
// SaisieActes_SupprimerDernier refuses.
constexpr int32_t kCloture = 1910;
constexpr int32_t kPanneauFacture = 70;
constexpr int32_t kChampEtat = 2;
// Size of the reader's buffer with its terminating zero, so a list can hold 4095 characters before
// it is taken as cut.
constexpr std::size_t kTailleValeur = 4096;
constexpr std::size_t kTitreMax = 127;
constexpr std::size_t kCodeMax = 20;
// Kept apart from -1 because executer answers 1 for a full zone, which stops a flux series, and 0
// for another refusal.
constexpr int32_t kZonePleine = -2;

constexpr const char* kSection = "Prestation";
// Last resort of liste_codes, used when neither Table2 nor the profile's Liste_code gives a list.
const char* const kListeDefaut = "C+CS+D+DC+HN+ID+IF+IK+IKM+IKS+K+SC+SPR+TO+V+VS+Z";

// Fields of each role in 1610, 1620, 1630 (0: no such field).
constexpr int32_t kRoles[16][3] = {
    {1, 1, 1},  {2, 2, 2},  {3, 0, 0},   {4, 3, 3},   {5, 0, 0},   {6, 4, 5},
    {7, 11, 11}, {8, 0, 0}, {9, 5, 4},   {10, 0, 0},  {11, 6, 6},  {12, 7, 7},
    {13, 8, 8}, {14, 9, 9}, {15, 10, 10}, {16, 12, 12}};

// Controls of the act dialog: text, box, integer, decimal and date fields, by index.
enum Texte { tCode = 0, tQualificatif, tLieu, tExoneration, tMention, tAccordDEP, t6, t7, t8, t9 };
// These enumerators index both the dialog's controls and the arrays of Etat, so a change of order
// or number must be carried to the kNb constants.
enum Case { bDomicile = 0, bALD, bDimanche, bNuit, bUrgence, bDEP, bRembExcep, bSupplCharge };
// i2 and i3 change role with the practitioner. i2 is the ANP digit in the CCAM block and the
// renewal number elsewhere; i3 is the number of sessions, or the renewal number for speciality 37.
// In the same way t6 holds a CCAM code or refined codes, and t9 teeth or the refined codes of
// speciality 37.
enum Entier { iQuantite = 0, iAbattement, i2, i3 };
enum Nombre { nHonoraires = 0, nCoefficient };
enum Date { dExecution = 0, dDEP };
// The dialog is declared with these sizes and garder_et_valider copies as many values, so they
// must cover the highest index of each enumeration above.
constexpr int32_t kNbTextes = 10, kNbCases = 8, kNbEntiers = 4, kNbNombres = 2, kNbDates = 2;

// ---------------------------------------------------------------------------------------------
// State shared with the dispatcher and the callbacks of the worker thread.

struct Etat {
  std::string source;  // the act source; empty: the main profile
  // Mode_KOB as it was when the flux was opened. fin_de_run clears the flux bit in Mode_KOB and
  // the silence bit here, so the two do not stay equal.
  uint64_t mode_copie = 0;
  // The values the dialog ended with (the model is cleared when it ends).
  std::string t[kNbTextes];
  // Filled by garder_et_valider and read by ecrire_acte, in the order of the enumerations.
  int32_t b[kNbCases] = {};
  int32_t i[kNbEntiers] = {};
  double n[kNbNombres] = {};
  int64_t d[kNbDates] = {};
};
// A local static is built at the first call, so use from another file's static initialisation does
// not depend on the order of initialisation.
Etat& etat() {
  static Etat e;
  return e;
}

// ---------------------------------------------------------------------------------------------
// Services not built yet: each names itself and refuses.

int32_t regles_repli(int64_t, int32_t, int32_t, int32_t, const uint8_t*, uint64_t, const char*) {
  // The answer 0 is what ecrire_acte takes as a broken rule, so without an installed service an
  // act outside a simulation case is rolled back.
  Service_NonDisponible("SaisieActes.Regles_ParActe");
  return 0;
}
void taux_repli(int64_t, int32_t, int32_t) { Service_NonDisponible("SaisieActes.Acte_TauxBase"); }
// Here 0 means "not such a code": the act then goes to group 1630 for IK, IKM and IKS, and to 1610
// otherwise.
int32_t actg1620_repli(const char*) {
  Service_NonDisponible("SaisieActes.EstCodeActg1620");
  return 0;
}
int32_t dents_repli(int64_t, int32_t, int32_t, const char*) {
  Service_NonDisponible("SaisieActes.Acte_AjouterNumerosDent");
  return 0;
}
int32_t dents_ccam_repli(int32_t, int32_t, const char*) {
  Service_NonDisponible("SaisieActes.Acte_AjouterDentsCCAM");
  return 0;
}
int32_t debut_soins_repli(int32_t) {
  Service_NonDisponible("SaisieActes.Acte_AjusterDebutSoinsDentaires");
  return 0;
}
// With 0, ecrire_acte skips the writing of the CCAM teeth and goes on with the act.
int32_t ccam43a_repli(int32_t) {
  Service_NonDisponible("SaisieActes.CCAM43a_Consulter");
  return 0;
}
int32_t detail_ccam_repli(int32_t, int32_t, const char*, const char*, const char*, const char*,
                          const char*) {
  Service_NonDisponible("SaisieActes.Acte_AjouterDetailCCAM");
  return 0;
}
int32_t lpp_repli(int64_t, int32_t, int32_t, const char*) {
  Service_NonDisponible("SaisieActes.Acte_AjouterDetailsLPP");
  return 0;
}
// With 0, the refined code "0" stays as it is and is not widened to seven zeros.
int32_t produit_lpp_repli(const char*) {
  Service_NonDisponible("SaisieActes.EstCodeProduitLPP");
  return 0;
}
int32_t changement_repli(int32_t, int32_t, int32_t, char**, int32_t, int32_t, int32_t, int32_t*,
                         int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t, double*,
                         int32_t, int32_t, int32_t, int64_t*, int32_t, char*, int32_t) {
  Service_NonDisponible("SaisieActes.ActeDlg_SurChangement");
  return 0;
}
int32_t valider_repli(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                      int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  Service_NonDisponible("SaisieActes.ActeDlg_Valider");
  return 0;
}
int32_t honoraires_repli() {
  Service_NonDisponible("SaisieActes.ActeDlg_CalculerHonoraires");
  return 0;
}
int32_t sur_code_repli() {
  Service_NonDisponible("SaisieActes.ActeDlg_SurCode");
  return 0;
}
int32_t sur_date_repli() {
  Service_NonDisponible("SaisieActes.ActeDlg_SurDate");
  return 0;
}

using S = ServicesSaisieActes;
using thelvane::runtime::Service;
// The fallbacks are matched to the members of S by position, while the Service entries pair a name
// with a member. A new service needs its place in both lists.
thelvane::runtime::ServicesInstallables famille(
    "SaisieActes",
    S{regles_repli, taux_repli, actg1620_repli, dents_repli, dents_ccam_repli, debut_soins_repli,
      ccam43a_repli, detail_ccam_repli, lpp_repli, produit_lpp_repli, changement_repli,
      valider_repli, honoraires_repli, sur_code_repli, sur_date_repli},
    Service{"Regles_ParActe", &S::Regles_ParActe}, Service{"Acte_TauxBase", &S::Acte_TauxBase},
    Service{"EstCodeActg1620", &S::EstCodeActg1620},
    Service{"Acte_AjouterNumerosDent", &S::Acte_AjouterNumerosDent},
    Service{"Acte_AjouterDentsCCAM", &S::Acte_AjouterDentsCCAM},
    Service{"Acte_AjusterDebutSoinsDentaires", &S::Acte_AjusterDebutSoinsDentaires},
    Service{"CCAM43a_Consulter", &S::CCAM43a_Consulter},
    Service{"Acte_AjouterDetailCCAM", &S::Acte_AjouterDetailCCAM},
    Service{"Acte_AjouterDetailsLPP", &S::Acte_AjouterDetailsLPP},
    Service{"EstCodeProduitLPP", &S::EstCodeProduitLPP},
    Service{"ActeDlg_SurChangement", &S::ActeDlg_SurChangement},
    Service{"ActeDlg_Valider", &S::ActeDlg_Valider},
    Service{"ActeDlg_CalculerHonoraires", &S::ActeDlg_CalculerHonoraires},
    Service{"ActeDlg_SurCode", &S::ActeDlg_SurCode}, Service{"ActeDlg_SurDate", &S::ActeDlg_SurDate});

// Looked up again at each call, so a table installed by SaisieActes_DefinirServices serves from
// the next call on.
const S& services() { return famille.en_place(); }

// ---------------------------------------------------------------------------------------------
// Small helpers.

const char* source() {
  // The pointer may lead into etat().source and is good until that text is changed; fin_de_run
  // clears it after the last act.
  return etat().source.empty() ? Chemin_ProfilPrincipal() : etat().source.c_str();
}

// A search anywhere in the text, so neant also accepts a value that holds the word among other
// characters.
bool contient(const std::string& texte, const char* partie) {
  return texte.find(partie) != std::string::npos;
}
// "Néant" as typed, or upper-cased by the item reader ("NéANT").
bool neant(const std::string& texte) {
  return contient(texte, "Néant"_w1252.c_str()) || contient(texte, "NéANT"_w1252.c_str());
}

std::string majuscules(std::string t) {
  MajusculesAscii(t.data());
  return t;
}

// A whole number (optional sign); false when the text is not one.
bool entier(const std::string& t, long* v) {
  // An empty text is refused here because strtol would take it as 0 with nothing left over.
  if (t.empty()) return false;
  char* fin = nullptr;
  errno = 0;
  *v = std::strtol(t.c_str(), &fin, 10);
  // Text left after the number, as in "12a", and values outside 32 bits are refused. *v may have
  // been written all the same, so a caller that goes on after false must set its own default.
  return fin != nullptr && *fin == '\0' && errno == 0 && *v >= INT32_MIN && *v <= INT32_MAX;
}
// A decimal with '.' or ','; false when the text is not one.
bool decimal(std::string t, double* v) {
  if (t.empty()) return false;
  // "12,50" becomes "12.50" and gives 12.5, while "1,234.5" becomes "1.234.5" and is refused for
  // the text left over.
  for (char& c : t)
    if (c == ',') c = '.';
  char* fin = nullptr;
  *v = std::strtod(t.c_str(), &fin);
  // strtod also accepts words for infinity and NaN; isfinite keeps them out of the amounts, which
  // centiemes later turns into integers.
  return fin != nullptr && *fin == '\0' && std::isfinite(*v);
}
// x 100 rounded half up, as cents or hundredths.
int64_t centiemes(double v) { return static_cast<int64_t>(std::floor(v * 100.0 + 0.5 + 1e-7)); }
// a / b rounded half up, for a >= 0 and b > 0.
int64_t diviser(int64_t a, int64_t b) { return (2 * a + b) / (2 * b); }

int64_t aujourd_hui() {
  char t[16] = {};
  DateDuJour(t);
  return std::atoll(t);
}

// Padded to eight digits because the conversion takes a text AAAAMMJJ: 20261216 gives "16/12/26".
std::string jjmmaa(int64_t aaaammjj) {
  char a[16], j[16] = {};
  std::snprintf(a, sizeof a, "%08lld", static_cast<long long>(aaaammjj));
  DateAAAAMMJJVersJJMMAA(a, j);
  return j;
}

// Column `colonne` of the line of table `table` keyed by `cle`; empty when none.
std::string table(const std::string& cle, int32_t colonne, const char* nom) {
  // An empty key is not looked up, and a row that is not found gives an empty text, so callers
  // test for an empty result instead of a status.
  char t[256] = {};
  if (cle.empty() || Table_Lire(cle.c_str(), cle.size(), colonne, nom, t, sizeof t) == 0) return {};
  return t;
}

// The text of field n of occurrence o of group g; empty when absent.
std::string champ(int32_t g, int32_t o, int32_t n, const uint8_t* z, uint64_t l) {
  const uint8_t* d = nullptr;
  uint64_t lg = 0;
  // The bytes are copied into the result, so it stays good when a later write moves or lengthens
  // the zone. An absent field and one of length 0 look alike here; present tells them apart.
  if (z == nullptr || KOB_Find_field(g, o, n, z, l, &d, &lg) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), lg);
}
std::string champ(int32_t g, int32_t o, int32_t n) {
  return champ(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise);
}
bool present(int32_t g, int32_t o, int32_t n, const uint8_t* z, uint64_t l) {
  const uint8_t* d = nullptr;
  uint64_t lg = 0;
  return z != nullptr && KOB_Find_field(g, o, n, z, l, &d, &lg) != 0;
}

// Walks the zone's groups once from its start, calling f(id, group, its size) for each whole
// group; the walk stops at a group that runs past the zone. Counting by one walk, where asking
// occurrence after occurrence would look each one up again: an invoice of a thousand acts is
// walked once per act, not a thousand times.
template <class F>
void parcourir(const uint8_t* z, uint64_t l, F f) {
  // The callback gets pointers into the zone and must not change it during the walk.
  if (z == nullptr) return;
  uint64_t offset = 0;
  // The subtraction is unsigned and must not wrap. It cannot, because a group is stepped over only
  // after it has been found whole within the bytes that remain.
  while (l - offset >= 2) {
    const uint8_t* g = z + offset;
    const int32_t id = KOB_Get_struct_id(g);
    if (KOB_Struct_exists(id, 1, g, l - offset) == 0) return;
    const uint64_t taille = static_cast<uint64_t>(KOB_Next_struct(g) - g);
    f(id, g, taille);
    offset += taille;
  }
}

// Since new groups are appended at the end, the count after an append is also the occurrence
// number of the new group; Ecrivain::groupe relies on this.
int32_t occurrences(int32_t g, const uint8_t* z, uint64_t l) {
  int32_t n = 0;
  parcourir(z, l, [&](int32_t id, const uint8_t*, uint64_t) { n += id == g ? 1 : 0; });
  return n;
}
int32_t occurrences(int32_t g) { return occurrences(g, ZoneFacture.donnees, ZoneFacture.utilise); }

// Occurrences of group g that have field n.
int32_t occurrences_avec(int32_t g, int32_t n, const uint8_t* z, uint64_t l) {
  int32_t c = 0;
  parcourir(z, l, [&](int32_t id, const uint8_t* groupe, uint64_t taille) {
    // The slice holds a single group, which is therefore occurrence 1 whatever its rank in the
    // zone.
    if (id == g && present(g, 1, n, groupe, taille)) ++c;
  });
  return c;
}

// The groups of the act's block (from its detail group to the next 1600): occurrences of g there.
std::vector<int32_t> dans_le_bloc(int32_t detail, int32_t occurrence, int32_t g) {
  // Gives occurrence numbers counted from the start of the zone, ready to be passed to champ. With
  // two acts that each have a group 1850, the block of the second gives {2}.
  std::vector<int32_t> r;
  int32_t vus_detail = 0, vus_g = 0;
  bool dans = false, fini = false;
  parcourir(ZoneFacture.donnees, ZoneFacture.utilise, [&](int32_t id, const uint8_t*, uint64_t) {
    if (fini) return;
    // The 1600 of the next act closes the block. parcourir cannot be stopped from here, so fini
    // makes the remaining calls do nothing.
    if (dans && id == kActe) {
      fini = true;
      return;
    }
    if (id == g) ++vus_g;
    // Tested before dans is set below, so the detail group that opens the block is not itself part
    // of the result.
    if (dans && id == g) r.push_back(vus_g);
    if (!dans && id == detail && ++vus_detail == occurrence) dans = true;
  });
  return r;
}

// Gives the column of kRoles, or -1 for another group, which DetailActe_Champ turns into field 0
// and Ecrivain::texte then ignores.
int32_t colonne_role(int32_t detail) {
  return detail == k1620 ? 1 : detail == k1630 ? 2 : detail == k1610 ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Writing the act: every write is checked; the first that does not fit fails the act.

class Ecrivain {
 public:
  // Stays set once a write has failed. Later writes do nothing, so ecrire_acte can test it after a
  // run of writes instead of after each one.
  bool echec = false;
  // Appends the group and gives its occurrence number, or 0 on failure; writes that use this 0 are
  // already stopped by echec.
  int32_t groupe(int32_t id, int32_t champs) {
    if (echec) return 0;
    if (zf::AjouterGroupe(ZoneFacture, id, champs) != zf::kEcrit) {
      echec = true;
      return 0;
    }
    return occurrences(id);
  }
  void texte(int32_t g, int32_t o, int32_t n, const std::string& v) {
    // A role without a field in this detail group has number 0 and is skipped, so callers can
    // write the same roles for the three kinds of act.
    if (echec || n <= 0) return;
    if (zf::EcrireChamp(ZoneFacture, g, o, n, v.data(), v.size()) == zf::kPlaceInsuffisante)
      echec = true;
  }
  void nombre(int32_t g, int32_t o, int32_t n, int64_t v) { texte(g, o, n, std::to_string(v)); }
  void role(int32_t detail, int32_t o, RoleActe r, const std::string& v) {
    texte(detail, o, DetailActe_Champ(detail, r), v);
  }
};

// ---------------------------------------------------------------------------------------------
// The act source.

struct Elements {
  // The items as text, picked for one act and not yet checked: construire_dialogue converts them
  // and decides what to do with those it cannot read. "?" in honoraires or djf asks for a value to
  // be worked out.
  std::string date, domicile, honoraires, qualificatif, code, code_ccam, extdoc, compl_ccam,
      modificateurs, suppl_ccam, coefficient, quantite, coef_mcohad, acte_multiple, lieu, dent,
      denombrement, affine, renouvellement, code_pa, ald, djf, nuit, urgence, exoneration, mention,
      dep, date_dep, accord_dep, top_prevention, qualifiant_prevention;
  // Number of items in the Code list, from which executer knows that it has reached the last act.
  int32_t nombre_codes = 0;
  // The first key whose list filled the reader's buffer (cut), empty when none was.
  std::string coupee;
};

enum Marque { aucune = 0, U = 1, N = 2 };

// The key whose list the reads of one act found cut first (see Elements::coupee).
std::string& cle_coupee() {
  // Shared between lire, which fills it, and lire_elements, which clears it before the reads of an
  // act and copies it into the result afterwards.
  static std::string cle;
  return cle;
}

// The item of [Prestation] key (accented spelling first, the plain one overriding it).
std::string lire(const char* accentuee, const char* simple, const std::string& defaut, int marques,
                 bool numerique, int32_t index, bool vide_defaut = false) {
  const char* src = source();
  std::string valeur = defaut;
  std::vector<char> t(kTailleValeur);
  // What the accented key gives becomes the default of the plain one. The plain key therefore wins
  // when it is present, and defaut serves when both are missing.
  for (const char* cle : {accentuee, simple}) {
    if (cle == nullptr) continue;
    Ini_LireSectionsNumerotees(kSection, cle, valeur.c_str(), t.data(), t.size(), src);
    valeur = t.data();
    // A list of 4095 characters or more fills the buffer and counts as cut. The accented spelling
    // is recorded even when the plain key was read, because message_liste_coupee compares with
    // that spelling.
    if (valeur.size() + 1 >= t.size() && cle_coupee().empty()) cle_coupee() = accentuee;
  }
  // An index past the end gives the last item, so one item in the list serves for all the acts
  // that follow.
  std::string e = Actes_Element(valeur, numerique, index);
  // For items that must have a value, an empty place in the list, as in "1++2", takes the default
  // too.
  if (vide_defaut && e.empty()) e = defaut;
  if ((marques & U) != 0) e = majuscules(e);
  // Plain "NEANT" is brought to the form that neant recognises. The comparison is with capitals,
  // so the mark N needs U to catch a value typed in small letters.
  if ((marques & N) != 0 && e == "NEANT") e = "NéANT"_w1252.c_str();
  return e;
}

Elements lire_elements(int32_t index) {
  const char* profil = Chemin_ProfilPrincipal();
  Elements e;
  // Cleared first, or a cut found while reading an earlier act would be laid on this one.
  cle_coupee().clear();
  std::string jour = Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "", profil, 16);
  // The date set in the profile comes before the clock's date as default for an act without one.
  if (jour.empty()) jour = jjmmaa(aujourd_hui());
  e.date = lire("Date", nullptr, jour, U, false, index);
  // A range keeps its first date: "16/12/26-20/12/26" becomes "16/12/26".
  if (const auto tiret = e.date.find('-'); tiret != std::string::npos) e.date.resize(tiret);
  e.domicile = lire("Domicile", nullptr, "N", U, false, index);
  e.honoraires = lire("Montant_honoraires", nullptr, "?", aucune, true, index);
  e.qualificatif = lire("Qualificatif_dépense"_w1252.c_str(), "Qualificatif_depense",
                        "Néant"_w1252.c_str(), U | N, false, index);
  e.code = lire("Code", nullptr, "", U, false, index);
  e.code_ccam = lire("Code_CCAM", nullptr, "", U | N, false, index);
  e.extdoc = lire("Code_extdoc_CCAM", nullptr, "", U | N, false, index);
  // Two characters in one item, the activity and then the phase; "10" stands for activity 1 and
  // phase 0.
  e.compl_ccam = lire("Code_compl_CCAM", nullptr, "10", U | N, false, index);
  e.modificateurs = lire("Modificateurs_CCAM", nullptr, "", U | N, false, index);
  e.suppl_ccam = lire("Code_suppl_CCAM", nullptr, "", U | N, false, index);
  e.coefficient = lire("Coefficient", nullptr, "1", aucune, true, index, true);
  e.quantite = lire("Quantité"_w1252.c_str(), "Quantite", "1", aucune, true, index, true);
  e.coef_mcohad = lire("CoefMCOHAD", nullptr, "0", aucune, true, index, true);
  // 999 asks ecrire_acte to work out the multiple act from the acts already entered.
  e.acte_multiple = lire("Acte_multiple", nullptr, "999", aucune, false, index);
  e.lieu = lire("Identifiant_lieu", nullptr, "", U | N, false, index);
  e.dent = lire("Numéro_dent"_w1252.c_str(), "Numero_dent", "", aucune, false, index);
  e.denombrement = lire("Dénombrement"_w1252.c_str(), "Denombrement", "1", aucune, false, index, true);
  e.affine = lire("Code_affiné"_w1252.c_str(), "Code_affine", "0", aucune, false, index);
  e.renouvellement = lire("Numéro_renouvellement"_w1252.c_str(), "Numero_renouvellement", "",
                          aucune, false, index);
  e.code_pa = lire("CodePA", nullptr, "", U, false, index);
  // The main profile's own ALD is the default for a flux that does not give one, and "N" when the
  // profile has none either.
  e.ald = lire("ALD", nullptr, Ini_LireCle(kSection, "ALD", "N", profil, 16), U, false, index);
  e.djf = lire("D_JF", nullptr, "", U, false, index);
  e.nuit = lire("Nuit", nullptr, "", U, false, index);
  e.urgence = lire("Urgence", nullptr, "", U, false, index);
  e.exoneration = lire("Exonération"_w1252.c_str(), "Exoneration", "Néant"_w1252.c_str(), U | N,
                       false, index);
  e.mention = lire("Mention_particulière"_w1252.c_str(), "Mention_particuliere",
                   "Néant"_w1252.c_str(), U | N, false, index);
  e.dep = lire("DEP", nullptr, "", U, false, index);
  e.date_dep = lire("Date_DEP", nullptr, "", U, false, index);
  e.accord_dep = lire("Code_accord_DEP", nullptr, "0", U, false, index);
  e.top_prevention = lire("Top_prevention_commune", nullptr,
                          Ini_LireCle(kSection, "Top_prevention_commune", "", profil, 16), U,
                          false, index);
  e.qualifiant_prevention = lire(
      "Qualifiant_prevention_commune", nullptr,
      Ini_LireCle(kSection, "Qualifiant_prevention_commune", "Néant"_w1252.c_str(), profil, 64),
      U | N, false, index);
  std::vector<char> t(kTailleValeur);
  // The whole list is read again without picking an item, because the number of items is needed
  // here.
  Ini_LireSectionsNumerotees(kSection, "Code", "", t.data(), t.size(), source());
  e.nombre_codes = Actes_NombreElements(t.data(), false);
  e.coupee = cle_coupee();
  return e;
}

// The message of an act whose list under `cle` was cut: the entry control's message of that
// item, the general one for the others.
std::string message_liste_coupee(const std::string& cle) {
  // Entries are keyed by the accented spelling, the one lire records; another spelling would fall
  // through to the general message.
  struct Message {
    std::string cle, message;
  };
  static const Message kMessages[] = {
      {"Date", "Erreur de saisie Date exécution"_w1252.c_str()},
      {"Montant_honoraires", "Erreur de saisie Honoraires"},
      {"Code", "Erreur de saisie Code prestation"},
      {"Coefficient", "Erreur de saisie Coefficient"},
      {"Quantité"_w1252.c_str(), "Erreur de saisie Quantité"_w1252.c_str()},
      {"Code_CCAM", "Erreur de saisie Code CCAM"},
      {"Modificateurs_CCAM", "Erreur de saisie Modificateurs CCAM"},
      {"Numéro_dent"_w1252.c_str(), "Erreur de saisie Numéro de dent"_w1252.c_str()},
      {"Exonération"_w1252.c_str(), "Erreur de saisie Exonération"_w1252.c_str()},
      {"Mention_particulière"_w1252.c_str(), "Erreur de saisie Mentions particulières"_w1252.c_str()},
      {"Qualificatif_dépense"_w1252.c_str(), "Erreur de saisie Qualificatif de dépense"_w1252.c_str()},
      {"Domicile", "Erreur de saisie Domicile"},
  };
  for (const Message& m : kMessages)
    if (m.cle == cle) return m.message;
  return "Erreur de saisie";
}

// ---------------------------------------------------------------------------------------------
// The practitioner.

struct Praticien {
  int32_t specialite = 0;
  bool am = false, lb = false, ph = false, dentaire = false, radiologue = false;
  bool bloc_ccam = false;
};

Praticien praticien() {
  Praticien p;
  long s = 0;
  // A speciality that is not a number leaves 0, and the classification below goes on with it.
  if (entier(champ(zf::kPraticien, 1, 6), &s)) p.specialite = static_cast<int32_t>(s);
  const int32_t S = p.specialite;
  p.am = EstSpecialiteAM(S) != 0;
  // Speciality 37 is counted among the LB practitioners but also keeps the CCAM block below. It is
  // the one case where lb and bloc_ccam are both true, which explains the tests on 37 further
  // down.
  p.lb = S == 37 || EstSpecialiteLB(S) != 0;
  p.ph = EstSpecialitePH(S) != 0;
  // The profile can force the dental context for a practitioner whose speciality is not dental.
  p.dentaire = EstSpecialiteDentaire(S) != 0 ||
               Ini_LireOuiNon(Ini_SectionParametres(), "Ajouter_contexte_dentaire", 0,
                              Chemin_ProfilPrincipal()) != 0;
  p.radiologue = EstSpecialiteRadiologue(S) != 0;
  // False for AM and PH, and for LB other than 37. When it is false the practitioner is thus AM,
  // PH or LB, and gets the fields for refined codes instead.
  p.bloc_ccam = !p.am && !p.ph && (!p.lb || S == 37);
  return p;
}

// ---------------------------------------------------------------------------------------------
// The lists of the dialog.

std::string remplacer(std::string t, char de, char vers) {
  for (char& c : t)
    if (c == de) c = vers;
  return t;
}

// "Néant" then the label of each code (a blank for a label missing from the table).
std::string liste_libelles(std::initializer_list<const char*> codes, const char* nom) {
  // '+' separates the entries of the dialog's list. ecrire_acte later looks the chosen label up in
  // the same table to get back to the code.
  std::string l = "Néant"_w1252.c_str();
  for (const char* c : codes) {
    std::string libelle = table(c, 1, nom);
    // A label is shortened to 63 characters, then the whole list is held to the size of a value.
    if (libelle.size() > 63) libelle.resize(63);
    l += '+';
    l += libelle.empty() ? " " : libelle;
  }
  if (l.size() > kTailleValeur - 1) l.resize(kTailleValeur - 1);
  return l;
}

std::string liste_codes(const Praticien& p, int32_t index) {
  long s = 0;
  const std::string texte = Actes_LireElement("PS_sous_traitant", "Code_spécialité"_w1252.c_str(),
                                              "", source(), false, index);
  const std::string simple =
      Actes_LireElement("PS_sous_traitant", "Code_specialite", texte.c_str(), source(), false, index);
  // The subcontractor's speciality for this act decides the list when it can be read, otherwise
  // the practitioner's own.
  const int32_t specialite = entier(simple, &s) ? static_cast<int32_t>(s) : p.specialite;
  char t[kTailleValeur] = {};
  std::string liste = kListeDefaut;
  // Each source overrides the one before: the built-in list, then the row of Table2 with '-'
  // turned into '+', then Liste_code of the profile.
  if (Table_LireCode(specialite, 1, "Table2", t, sizeof t) != 0) liste = remplacer(t, '-', '+');
  liste = Ini_LireCle("PS", "Liste_code", liste.c_str(), Chemin_ProfilPrincipal(), kTailleValeur);
  // Put in front after the overrides, so the profile's list does not need to name CCAM itself.
  if (!p.am) liste = "CCAM+" + liste;
  return liste;
}

std::string liste_mentions(const char* li, const char* co) {
  std::string l = "Néant"_w1252.c_str();
  // The row of the fund's code lists its mentions separated by '-'. They are made into a '+' list
  // so that Actes_Element can walk it, and each code is then replaced by its label.
  const std::string codes = remplacer(table(champ(zf::kCaisse, 1, 1), 1, li), '-', '+');
  for (int32_t k = 0, n = Actes_NombreElements(codes, false); k < n; ++k) {
    std::string libelle = table(Actes_Element(codes, false, k), 1, co);
    if (libelle.size() > 63) libelle.resize(63);
    l += '+';
    l += libelle.empty() ? " " : libelle;
  }
  if (l.size() > kTailleValeur - 1) l.resize(kTailleValeur - 1);
  return l;
}

// ---------------------------------------------------------------------------------------------
// The dialog.

int32_t garder_et_valider(int64_t fenetre, int32_t td, char** t, int32_t tn, int32_t bd,
                          int32_t* b, int32_t bn, int32_t id, int32_t* i, int32_t in, int32_t nd,
                          double* n, int32_t nn, int32_t dd, int64_t* d, int32_t dn) {
  // Copies the values before passing them on to ActeDlg_Valider, since the model is cleared when
  // the dialog ends. A validation that is refused and tried again overwrites the copy, so
  // ecrire_acte sees the last attempt.
  Etat& e = etat();
  for (int32_t k = 0; k < kNbTextes; ++k)
    e.t[k] = td != 0 && t != nullptr && k < tn && t[k] != nullptr ? t[k] : "";
  // A missing array or one that is too short leaves zeros, which keeps values of an earlier act
  // from showing through.
  for (int32_t k = 0; k < kNbCases; ++k) e.b[k] = bd != 0 && b != nullptr && k < bn ? b[k] : 0;
  for (int32_t k = 0; k < kNbEntiers; ++k) e.i[k] = id != 0 && i != nullptr && k < in ? i[k] : 0;
  for (int32_t k = 0; k < kNbNombres; ++k) e.n[k] = nd != 0 && n != nullptr && k < nn ? n[k] : 0;
  for (int32_t k = 0; k < kNbDates; ++k) e.d[k] = dd != 0 && d != nullptr && k < dn ? d[k] : 0;
  return services().ActeDlg_Valider(fenetre, td, t, tn, bd, b, bn, id, i, in, nd, n, nn, dd, d, dn);
}

std::string titre_dialogue(int32_t k) {
  std::string t = "Définition de la prestation "_w1252.c_str() + std::to_string(k);
  const std::string tp = champ(zf::kDrapeaux, 1, 4);
  if (tp == "2") t += " - TP AMO";
  if (tp == "4") t += " - TP AMC";
  if (tp == "3") t += " - TP AMO - TP AMC";
  std::string prescription;
  // The first of the three groups with a date wins. Group 1212 is looked at when they give no
  // usable date, and its date is marked as the start of care.
  for (auto [g, n] : {std::pair{1211, 3}, {1213, 4}, {1214, 4}}) {
    prescription = champ(g, 1, n);
    if (!prescription.empty()) break;
  }
  if (prescription.size() >= 8) {
    t += " - prescrite le " + jjmmaa(std::atoll(prescription.substr(0, 8).c_str()));
  } else if (const std::string debut = champ(1212, 1, 1); debut.size() >= 8) {
    t += " - prescrite le " + jjmmaa(std::atoll(debut.substr(0, 8).c_str())) +
         " (début des soins)"_w1252.c_str();
  }
  if (const std::string f = champ(zf::kIdentification, 1, 3); f.size() >= 8)
    t += " - date de la FSE " + jjmmaa(std::atoll(f.substr(0, 8).c_str()));
  // Cut after everything has been appended, so the date of the FSE is the first part to go in a
  // long title.
  if (t.size() > kTitreMax) t.resize(kTitreMax);
  return t;
}

// Integer item of a dialog field: its value, or `defaut` and the field left invalid under strict
// syntax.
void entier_initial(int32_t champ_i, const std::string& texte, int32_t defaut, int32_t controle,
                    bool stricte) {
  long v = 0;
  if (entier(texte, &v)) {
    Dlg_Entier(champ_i, static_cast<int32_t>(v), controle);
  } else {
    // In lenient syntax the default passes as a good value. In strict syntax it is shown but
    // marked invalid, which makes the silent validation refuse the act.
    Dlg_Entier(champ_i, defaut, controle);
    if (stricte) Dlg_EntierValide(champ_i, 0);
  }
}
void nombre_initial(int32_t champ_n, const std::string& texte, double defaut, bool stricte) {
  double v = 0;
  if (decimal(texte, &v)) {
    Dlg_Nombre(champ_n, 1, v);
  } else {
    Dlg_Nombre(champ_n, 1, defaut);
    if (stricte) Dlg_NombreValide(champ_n, 0);
  }
  Dlg_NombreDecimales(champ_n, 2);
}
void date_initiale(int32_t champ_d, const std::string& texte, bool stricte) {
  const int64_t d = Actes_DateAAAAMMJJ(texte);
  // An unreadable date shows today's; in strict syntax it is left invalid as well, so the silent
  // path does not enter an act at a date nobody gave.
  Dlg_Date(champ_d, d > 0 ? d : aujourd_hui(), 1);
  if (d <= 0 && stricte) Dlg_DateValide(champ_d, 0);
}

// The index is advanced for the caller, so labels added under conditions still get consecutive
// numbers.
void libelle(int32_t& n, const char* texte, int32_t x, int32_t y, int32_t largeur) {
  Dlg_Texte(n, texte);
  Dlg_TextePosition(n, x, y, largeur, 10);
  ++n;
}

struct Dialogue {
  std::string liste_codes, qualificatifs, exonerations, mentions, accords;
  const char* table_mentions = "CoMENTP";  // "CoMENTPd" for the invoice types G, I and M
};

// The three characters of "Code_suppl_CCAM" into integer 2 and boxes 6 and 7.
void supplement_ccam(const std::string& s, bool stricte) {
  // "Néant" becomes three blanks. The first character is the ANP digit, the next two are the
  // boxes: "1O_" gives ANP 1, the first box checked and the second clear.
  const std::string v = neant(s) ? "___" : s;
  const char anp = v.empty() ? '\0' : v[0];
  if (anp == '\0' || anp == '_') {
    Dlg_Entier(i2, 0, 1);
  } else if (std::isdigit(static_cast<unsigned char>(anp)) != 0) {
    // A digit character minus '0' gives its value: '3' gives 3.
    Dlg_Entier(i2, anp - '0', 1);
  } else {
    Dlg_Entier(i2, 0, 1);
    if (stricte) Dlg_EntierValide(i2, 0);
  }
  for (int32_t k = 1; k <= 2; ++k) {
    const int32_t b = k == 1 ? bRembExcep : bSupplCharge;
    const char c = static_cast<std::size_t>(k) < v.size() ? v[k] : '\0';
    if (c == 'O') {
      Dlg_Case(b, 1);
    } else if (c == 'N' || c == '_') {
      Dlg_Case(b, 0);
    } else {
      Dlg_Case(b, 0);
      // In strict syntax a value that stops short is invalid, so "1" alone is refused where "1__"
      // passes. An empty item is accepted as nothing requested.
      if (stricte && !v.empty()) Dlg_CaseValide(b, 0);
    }
  }
}

void construire_dialogue(int32_t k, const Elements& e, const Praticien& p, Dialogue& listes,
                         bool stricte, bool* multiple_999) {
  // The model is shared by the dialogs, so what an earlier act left must go before this one is
  // built.
  Dlg_Effacer();
  Dlg_Titre(titre_dialogue(k).c_str());
  Dlg_Taille(360, 248);
  Dlg_SurChangement(services().ActeDlg_SurChangement);
  // The copy is made by this callback; with another one ecrire_acte would work on the values of an
  // earlier act.
  Dlg_SurValidation(garder_et_valider);

  // Room for the labels: 13 common ones, and at most 22 with the CCAM block, the teeth, the
  // sessions and the two labels of speciality 37. More labels mean raising this number.
  Dlg_Textes(24);
  int32_t x = 0;
  libelle(x, "Prestation :", 12, 4, 336);
  libelle(x, "Date d'exécution"_w1252.c_str(), 24, 18, 86);
  libelle(x, "Montant honoraires", 24, 34, 86);
  libelle(x, "Qualificatif de dépense"_w1252.c_str(), 172, 34, 72);
  libelle(x, "Code de la prestation", 24, 50, 86);
  libelle(x, "Coefficient", 172, 50, 72);
  libelle(x, "Quantité / nombre de Km"_w1252.c_str(), 276, 50, 36);
  libelle(x, "Autres cas particuliers d'exonération"_w1252.c_str(), 24, 146, 146);
  libelle(x, "Mentions particulières :"_w1252.c_str(), 12, 164, 336);
  libelle(x, "Libellé qualifiant l'exonération ou le taux"_w1252.c_str(), 24, 178, 146);
  libelle(x, "Entente préalable :"_w1252.c_str(), 12, 196, 336);
  libelle(x, "Date", 76, 210, 34);
  libelle(x, "Code de l'accord", 176, 210, 78);
  if (p.bloc_ccam) {
    libelle(x, "CCAM", 24, 68, 40);
    libelle(x, "Code CCAM", 24, 80, 56);
    libelle(x, "Activité | Phase CCAM"_w1252.c_str(), 120, 80, 30);
    libelle(x, "Modificateur(s) CCAM", 134, 80, 24);
    libelle(x, "Association Non Prévue CCAM"_w1252.c_str(), 160, 80, 30);
  }
  if (p.am) libelle(x, "Abattement tarifaire en %", 24, 98, 86);
  if (p.dentaire) libelle(x, "N° dent(s)"_w1252.c_str(), 172, 98, 56);
  if (p.am || p.radiologue) libelle(x, "Nb. de séances"_w1252.c_str(), 212, 98, 66);
  if (p.lb && p.specialite == 37) {
    libelle(x, "Codes affinés"_w1252.c_str(), 24, 98, 86);
    libelle(x, "N° de renouvellement"_w1252.c_str(), 212, 98, 66);
  } else if (p.lb) {
    libelle(x, "Liste des codes affinés (lettre-clé B)"_w1252.c_str(), 172, 56, 164);
    libelle(x, "N° de renouvellement"_w1252.c_str(), 24, 82, 86);
  } else if (p.am || p.ph) {
    libelle(x, "Codification affinée CIP ou LPP"_w1252.c_str(), 172, 56, 164);
    libelle(x, "N° de renouvellement"_w1252.c_str(), 24, 82, 86);
  }
  Dlg_TexteIcone(0, 0);

  Dlg_Saisies(kNbTextes, 500);
  Dlg_Cases(kNbCases, 600);
  Dlg_Entiers(kNbEntiers, 700);
  Dlg_Nombres(kNbNombres, 800);
  Dlg_Dates(kNbDates, 900);

  // Date 0, box 0, the fee.
  date_initiale(dExecution, e.date, stricte);
  Dlg_DatePosition(dExecution, 112, 18, 48, 12, 1);
  Dlg_CasePosition(bDomicile, " A domicile", 192, 18, 62, 12, 2);
  Dlg_CocherON(bDomicile, e.domicile.c_str());
  // "?" shows 0 for now; executer asks ActeDlg_CalculerHonoraires for the amount once the dialog
  // is built.
  nombre_initial(nHonoraires, e.honoraires == "?" ? "0" : e.honoraires, 0, stricte);
  Dlg_NombrePosition(nHonoraires, 112, 34, 56, 12, 3);
  // The expense qualifier.
  Dlg_Saisie(tQualificatif, neant(e.qualificatif) ? "Néant"_w1252.c_str()
                                                  : table(e.qualificatif, 1, "Qualific").c_str());
  Dlg_SaisieListe(tQualificatif, listes.qualificatifs.c_str());
  Dlg_SaisiePosition(tQualificatif, 246, 34, 90, 12, 4);
  // The code, coefficient and quantity.
  Dlg_Saisie(tCode, e.code.c_str());
  Dlg_SaisieListe(tCode, listes.liste_codes.c_str());
  Dlg_SaisieLongueurMax(tCode, static_cast<int32_t>(kCodeMax));
  Dlg_SaisiePosition(tCode, 112, 50, 56, 12, 5);
  nombre_initial(nCoefficient, e.coefficient, 1, stricte);
  Dlg_NombrePosition(nCoefficient, 246, 50, 26, 12, 6);
  entier_initial(iQuantite, e.quantite, 1, 0, stricte);
  // Adds the range check from 0 to 99 to the check that the text is a number.
  Dlg_EntierControle(iQuantite, ActeDlg_ControleQuantite);
  Dlg_EntierPosition(iQuantite, 314, 50, 20, 12, 7);

  // The CCAM block, or the refined codes and renewal of LB, PH and AM practitioners.
  for (int32_t t : {t6, t7, t8, t9, tLieu}) Dlg_SaisieObligatoire(t, 0);
  if (p.bloc_ccam) {
    // "Néant" leaves the field empty, so that the word is not taken for a CCAM code.
    if (!neant(e.code_ccam)) Dlg_Saisie(t6, e.code_ccam.c_str());
    Dlg_SaisiePosition(t6, 82, 66, 34, 12, 8);
    Dlg_Saisie(t7, e.compl_ccam.c_str());
    Dlg_SaisieLongueurMax(t7, 2);
    Dlg_SaisiePosition(t7, 120, 66, 10, 12, 9);
    // An item of more than 7 characters is left out of the field. Otherwise the '_' fillers at the
    // end are removed, so "A___" shows as "A"; this undoes the padding that resume writes.
    if (e.modificateurs.size() <= 7 && !neant(e.modificateurs)) {
      std::string m = e.modificateurs;
      while (!m.empty() && m.back() == '_') m.pop_back();
      Dlg_Saisie(t8, m.c_str());
    }
    Dlg_SaisieLongueurMax(t8, 4);
    Dlg_SaisiePosition(t8, 134, 66, 22, 12, 10);
    supplement_ccam(e.suppl_ccam, stricte);
    Dlg_EntierPosition(i2, 160, 66, 8, 12, 11);
    Dlg_CasePosition(bRembExcep, " Remboursement exceptionnel", 192, 66, 80, 12, 12);
    Dlg_CasePosition(bSupplCharge, " Suppl. de charge CCAM", 280, 66, 62, 12, 13);
    // lb within the CCAM block means speciality 37. Its refined codes go into t9 and its renewal
    // into i3, because t6 and i2 are taken by the CCAM code and the ANP.
    if (p.lb) {  // speciality 37
      Dlg_Saisie(t9, e.affine.c_str());
      Dlg_SaisiePosition(t9, 112, 98, 56, 12, 14);
      // An empty renewal is read as 0, so that its absence does not make the field invalid in
      // strict syntax.
      entier_initial(i3, e.renouvellement.empty() ? "0" : e.renouvellement, 0, 1, stricte);
      Dlg_EntierPosition(i3, 280, 98, 56, 12, 15);
    }
  } else if (p.lb || p.am || p.ph) {
    // Outside the CCAM block t6 carries the refined codes and i2 the renewal; ecrire_acte reads
    // them back under the same conditions.
    Dlg_Saisie(t6, e.affine.c_str());
    Dlg_SaisiePosition(t6, 172, 66, 164, 12, 8);
    entier_initial(i2, e.renouvellement.empty() ? "0" : e.renouvellement, 0, 1, stricte);
    Dlg_EntierPosition(i2, 112, 82, 56, 12, 9);
  }

  // Integer 1, the rebate: for an IK code 1 shows as 50 (fee halved) and 2 as 100 (cancelled);
  // 0 for other codes and for an item to be worked out (999). An item that is not a number
  // counts as 999, or leaves the field invalid under strict syntax.
  long multiple = 0;
  // The flag tells ecrire_acte that the item asks for a computation, which the 0 shown in the
  // field cannot tell by itself.
  const bool lisible = entier(e.acte_multiple, &multiple);
  *multiple_999 = !lisible || multiple == 999;
  int32_t abattement = 0;
  // rfind with position 0 tests the start of the code, so IK, IKM and IKS are all covered.
  if (lisible && e.code.rfind("IK", 0) == 0 && multiple != 999)
    abattement = multiple == 1 ? 50 : multiple == 2 ? 100 : static_cast<int32_t>(multiple);
  Dlg_Entier(iAbattement, abattement, 1);
  if (!lisible && stricte) Dlg_EntierValide(iAbattement, 0);
  Dlg_EntierPosition(iAbattement, 112, 98, 14, 12, 16);

  // The place gets a value but no position here; ecrire_acte takes it from the dialog's values to
  // write group 1880.
  if (!neant(e.lieu)) Dlg_Saisie(tLieu, e.lieu.c_str());
  // Speciality 37 already uses t9 for its refined codes, so the teeth must not overwrite them.
  if (p.dentaire && !(p.lb && p.specialite == 37)) {
    Dlg_Saisie(t9, e.dent.c_str());
    Dlg_SaisiePosition(t9, 230, 98, 106, 12, 17);
  }
  if (p.am || p.radiologue) {
    entier_initial(i3, e.denombrement, 0, 2, stricte);
    Dlg_EntierPosition(i3, 280, 98, 28, 12, 18);
  } else if (!(p.lb && p.specialite == 37)) {
    // One session for practitioners without that field. Speciality 37 is left alone because its i3
    // holds the renewal set above.
    Dlg_Entier(i3, 1, 0);
  }
  if (!(p.bloc_ccam || p.lb || p.am || p.ph)) Dlg_Entier(i2, 0, 1);
  // supplement_ccam sets these two boxes in the CCAM block; elsewhere they are cleared here.
  if (!p.bloc_ccam) {
    Dlg_Case(bRembExcep, 0);
    Dlg_Case(bSupplCharge, 0);
  }

  // The day kind, ALD, exoneration and mention.
  Dlg_CasePosition(bNuit, " Soins de Nuit", 24, 114, 62, 12, 19);
  Dlg_CocherON(bNuit, e.nuit.c_str());
  Dlg_CasePosition(bUrgence, " Soins en Urgence", 112, 114, 68, 12, 20);
  Dlg_CocherON(bUrgence, e.urgence.c_str());
  Dlg_CasePosition(bDimanche, " Soins le Dimanche ou un jour férié"_w1252.c_str(), 192, 114, 152, 12, 21);
  // "?" leaves the box to ActeDlg_SurDate, which executer calls for that item.
  if (e.djf != "?") Dlg_CocherON(bDimanche, e.djf.c_str());
  Dlg_CasePosition(bALD, " Soins en rapport avec une ALD", 24, 130, 122, 12, 22);
  Dlg_CocherON(bALD, e.ald.c_str());
  Dlg_Saisie(tExoneration, neant(e.exoneration) ? "Néant"_w1252.c_str()
                                                : table(e.exoneration, 1, "CodeETM").c_str());
  Dlg_SaisieListe(tExoneration, listes.exonerations.c_str());
  Dlg_SaisiePosition(tExoneration, 172, 146, 164, 12, 23);
  Dlg_Saisie(tMention, neant(e.mention) ? "Néant"_w1252.c_str()
                                        : table(e.mention, 1, listes.table_mentions).c_str());
  Dlg_SaisieListe(tMention, listes.mentions.c_str());
  Dlg_SaisiePosition(tMention, 172, 178, 164, 12, 24);

  // Prior agreement.
  Dlg_CasePosition(bDEP, " DEP", 24, 210, 42, 12, 25);
  Dlg_CocherON(bDEP, e.dep.c_str());
  // The date of the agreement is filled in when there is one; otherwise the field becomes
  // optional, so that an empty date does not block the act.
  if (e.dep == "O") {
    date_initiale(dDEP, e.date_dep, stricte);
  } else {
    Dlg_DateObligatoire(dDEP, 0);
  }
  Dlg_DatePosition(dDEP, 112, 210, 48, 12, 26);
  // Code "0" is the default for a missing item and shows as "Néant", though the list also has a
  // label for it.
  Dlg_Saisie(tAccordDEP, neant(e.accord_dep) || e.accord_dep == "0"
                             ? "Néant"_w1252.c_str()
                             : table(e.accord_dep, 1, "CodeDEP").c_str());
  Dlg_SaisieListe(tAccordDEP, listes.accords.c_str());
  Dlg_SaisiePosition(tAccordDEP, 256, 210, 80, 12, 27);
}

// The message of the first invalid control, in the dialog's reading order.
// The controls in the order the silent validation names the first invalid one. Some are checked
// only for some practitioners: the CCAM activity, modifiers and supplement boxes apart from AM
// and LB practitioners (who have the ANP field alone), the teeth in the dental context, the
// sessions for AM, radiology and speciality 37.
enum class Pour { tous, am_lb, autres, dentaire, seances };
struct Controle {
  char sorte;
  int32_t i;
  Pour pour;
  const char* message;
};
void ajouter(std::vector<Controle>& o, char sorte, int32_t i, Pour pour, std::string_view message) {
  // The pointer alone is kept, so the message must end with a zero and live as long as the static
  // list built from it.
  o.push_back({sorte, i, pour, message.data()});
}
std::vector<Controle> construire_ordre() {
  std::vector<Controle> o;
  ajouter(o, 'D', dExecution, Pour::tous, "Erreur de saisie Date exécution"_w1252);
  ajouter(o, 'B', bDomicile, Pour::tous, "Erreur de saisie Domicile");
  ajouter(o, 'N', nHonoraires, Pour::tous, "Erreur de saisie Honoraires");
  ajouter(o, 'T', tQualificatif, Pour::tous, "Erreur de saisie Qualificatif de dépense"_w1252);
  ajouter(o, 'T', tCode, Pour::tous, "Erreur de saisie Code prestation");
  ajouter(o, 'N', nCoefficient, Pour::tous, "Erreur de saisie Coefficient");
  ajouter(o, 'I', iQuantite, Pour::tous, "Erreur de saisie Quantité"_w1252);
  ajouter(o, 'T', t6, Pour::tous, "Erreur de saisie Code CCAM");
  // i2 is listed twice, here for AM and LB and after t7 and t8 for the others. The two conditions
  // exclude each other, so it is tested once, at the place that suits the practitioner.
  ajouter(o, 'I', i2, Pour::am_lb, "Erreur de saisie Code ANP (Code suppl. CCAM)");
  ajouter(o, 'T', t7, Pour::autres, "Erreur de saisie Code compl. CCAM");
  ajouter(o, 'T', t8, Pour::autres, "Erreur de saisie Modificateurs CCAM");
  ajouter(o, 'I', i2, Pour::autres, "Erreur de saisie Code ANP (Code suppl. CCAM)");
  ajouter(o, 'B', bRembExcep, Pour::autres, "Erreur de saisie Remb. exceptionnel (Code suppl. CCAM)");
  ajouter(o, 'B', bSupplCharge, Pour::autres, "Erreur de saisie Suppl. charge (Code suppl. CCAM)");
  ajouter(o, 'I', iAbattement, Pour::tous, "Erreur de saisie Acte multiple");
  ajouter(o, 'T', t9, Pour::dentaire, "Erreur de saisie Numéro de dent"_w1252);
  ajouter(o, 'I', i3, Pour::seances, "Erreur de saisie Nb. de séances"_w1252);
  ajouter(o, 'B', bNuit, Pour::tous, "Erreur de saisie Nuit");
  ajouter(o, 'B', bUrgence, Pour::tous, "Erreur de saisie Urgence");
  ajouter(o, 'B', bDimanche, Pour::tous, "Erreur de saisie Dimanche ou un jour férié"_w1252);
  ajouter(o, 'B', bALD, Pour::tous, "Erreur de saisie ALD");
  ajouter(o, 'T', tExoneration, Pour::tous, "Erreur de saisie Exonération"_w1252);
  ajouter(o, 'T', tMention, Pour::tous, "Erreur de saisie Mentions particulières"_w1252);
  ajouter(o, 'B', bDEP, Pour::tous, "Erreur de saisie DEP");
  ajouter(o, 'D', dDEP, Pour::tous, "Erreur de saisie Date DEP");
  ajouter(o, 'T', tAccordDEP, Pour::tous, "Erreur de saisie Code accord DEP");
  return o;
}
const std::vector<Controle>& ordre_controles() {
  static const std::vector<Controle> ordre = construire_ordre();
  return ordre;
}

// The message of the first invalid control.
const char* premier_invalide(const Praticien& p) {
  for (const Controle& c : ordre_controles()) {
    const bool concerne = c.pour == Pour::tous || (c.pour == Pour::am_lb && (p.am || p.lb)) ||
                          (c.pour == Pour::autres && !(p.am || p.lb)) ||
                          (c.pour == Pour::dentaire && p.dentaire) ||
                          (c.pour == Pour::seances && (p.am || p.specialite == 37 || p.radiologue));
    if (!concerne) continue;
    const int32_t valide = c.sorte == 'D'   ? Dlg_EstDateValide(c.i)
                           : c.sorte == 'B' ? Dlg_EstCaseValide(c.i)
                           : c.sorte == 'N' ? Dlg_EstNombreValide(c.i)
                           : c.sorte == 'I' ? Dlg_EstEntierValide(c.i)
                                            : Dlg_EstSaisieValide(c.i);
    if (valide == 0) return c.message;
  }
  // Reached when the invalid control is not in the list or does not apply to this practitioner,
  // such as the place, which has no message of its own.
  return "Erreur de saisie";
}

// ---------------------------------------------------------------------------------------------
// One run.

class Saisie {
 public:
  // An object serves one call of the command and enters at most one act; what lasts between acts
  // is kept in Etat and DecalageSaisieActes.
  Saisie(int64_t fenetre, const char* profil) : fenetre_(fenetre), profil_(profil) {}
  int32_t executer();

 private:
  void signaler(const char* message, const char* titre) {
    KOB_Err_Message(fenetre_, message, titre, kDrapeauErreur);
  }
  // Every refusal after the act's first group: the zone cut back, the invoice ended in flux mode.
  int32_t annuler_acte(bool regles) {
    // The flag adds the messages on the panel; the cut of the zone below is made either way.
    if (regles) {
      AfficherChampPanneau(fenetre_, kChampEtat,
                           "Non respect des règles KORUM Orbile, pas de FSE !!!"_w1252.c_str());
      AfficherEtatPanneau(fenetre_, kPanneauFacture, 2, 2);
    }
    // The act's groups lie behind l0_, so shortening the length in use removes them without
    // touching their bytes.
    ZoneFacture.utilise = l0_;
    if ((etat().mode_copie & kBitFlux) != 0) TerminerFacture();
    // Callers that must answer -1 write "return annuler_acte(true), -1", where the comma operator
    // drops this 0.
    return 0;
  }
  // An act that does not fit the zone: refused, the zone as it was before the act, and the run
  // answers 1 so that a flux series stops there instead of trying the same act again.
  int32_t zone_pleine() {
    signaler("Zone facture pleine : l'acte n'est pas ajouté"_w1252.c_str(),
             "Erreur de saisie d'acte"_w1252.c_str());
    ZoneFacture.utilise = l0_;
    return kZonePleine;
  }
  int32_t fin_de_run(bool dernier);
  // Answers 0 when the act is written, kZonePleine when it did not fit and -1 for another refusal.
  // In the last two cases the zone has already been cut back.
  int32_t ecrire_acte(const Elements& e, const Praticien& p, bool silencieux, bool multiple_999);
  void resume(int32_t k, int32_t detail, int32_t n, const Praticien& p);

  int64_t fenetre_;
  const char* profil_;
  // Length of the zone to return to on a rollback. It is taken before the act and raised by
  // ecrire_acte when a prescription is inserted in front of the act.
  uint64_t l0_ = 0;
  // Set by executer from the invoice type. ecrire_acte must look the mention up in the table that
  // supplied the labels, or the chosen one would not be found.
  const char* table_mentions_ = "CoMENTP";
};

int32_t Saisie::fin_de_run(bool dernier) {
  AfficherChampPanneau(fenetre_, 0, "");
  if (dernier) {
    // Cleared after the last act, which ends the series. The source and the return code stay when
    // kBitSuite announces a following run.
    Mode_KOB &= ~kBitFlux;
    if ((Mode_KOB & kBitSuite) == 0) {
      etat().mode_copie &= ~kBitSilence;
      etat().source.clear();
      szParam_KOB[0] = '\0';
      EffacerCodeRetour();
    }
  }
  // A null key removes the whole section, so the AMO data of this act does not pass to the next.
  WritePrivateProfileString("AMO", nullptr, nullptr, profil_);
  // The AMC section is removed when its Rang is not "0"; a missing Rang reads as "0" and leaves
  // the section in place.
  if (Ini_LireCle("AMC", "Rang", "0", profil_, 16) != "0")
    WritePrivateProfileString("AMC", nullptr, nullptr, profil_);
  return 0;
}

int32_t Saisie::executer() {
  ZoneGroupes& z = ZoneFacture;
  // An act can be added to an invoice that has been started; an empty zone answers 1 without a
  // message.
  if (z.donnees == nullptr || z.utilise == 0) return 1;
  if (KOB_Struct_exists(kCloture, 1, z.donnees, z.utilise) != 0) return 2;
  l0_ = z.utilise;

  std::string type = majuscules(Ini_LireCle("FSE", "Type", "S", profil_, 8));
  const bool type_gim = type == "G" || type == "I" || type == "M";

  // Acts that have a number must be as many as the detail groups that have a code, which is field
  // 4 in 1610 and field 3 in the two others. A difference means an act without its usable detail,
  // and the invoice is refused.
  const int32_t n1600 = occurrences_avec(kActe, 1, z.donnees, z.utilise);
  if (occurrences_avec(k1610, 4, z.donnees, z.utilise) + occurrences_avec(k1620, 3, z.donnees, z.utilise) +
          occurrences_avec(k1630, 3, z.donnees, z.utilise) !=
      n1600) {
    signaler("Facture non modifiable - ajout d'acte impossible"_w1252.c_str(),
             "Erreur de saisie d'acte"_w1252.c_str());
    return 1;
  }
  const int32_t k = occurrences(kActe) + 1;
  // DecalageSaisieActes is minus the number of acts present when the flux was opened. With 2 acts
  // present it is -2, so the next act has k = 3 and index 0, the first item of the flux.
  const int32_t index = k - 1 + DecalageSaisieActes;

  const Praticien p = praticien();
  DefinirSpecialiteCourante(p.specialite);
  // CaisseExecutantFlux counts items from 1, hence index + 1.
  DefinirCaisseCourante(CaisseExecutantFlux(0, 0, index + 1, z.donnees, z.utilise, source()));

  const Elements e = lire_elements(index);
  // A per-act list longer than the reader takes is cut: its last item, which every later act
  // takes, is a piece of an item. A host's flux is refused at once, at its first act, rather
  // than after entering every act before the piece (each re-reading every list of the flux),
  // or giving the acts past it the piece's value.
  if ((etat().mode_copie & kBitFlux) != 0 && !e.coupee.empty()) {
    // The message names the item whose list was cut, so that the host knows which key to shorten.
    signaler(message_liste_coupee(e.coupee).c_str(),
             "Champ de donnée Actes invalide"_w1252.c_str());
    ZoneFacture.utilise = l0_;
    TerminerFacture();
    return 1;
  }
  Dialogue listes;
  listes.liste_codes = liste_codes(p, index);
  listes.qualificatifs = liste_libelles({"D", "E", "F", "G", "N", "A", "B"}, "Qualific");
  listes.exonerations = type_gim ? liste_libelles({"13", "17", "15", "19"}, "CodeETM")
                                 : liste_libelles({"13", "17"}, "CodeETM");
  listes.table_mentions = table_mentions_ = type_gim ? "CoMENTPd" : "CoMENTP";
  listes.mentions = liste_mentions(type_gim ? "LiMENTPd" : "LiMENTP", listes.table_mentions);
  listes.accords = liste_libelles({"0", "4", "5", "9"}, "CodeDEP");

  const bool stricte = Configuration_Reglages().syntaxe_stricte != 0;
  bool multiple_999 = true;
  construire_dialogue(k, e, p, listes, stricte, &multiple_999);
  double coef_mcohad = 0;
  // An unreadable coefficient counts as 0 here, whatever the syntax setting.
  if (!decimal(e.coef_mcohad, &coef_mcohad)) coef_mcohad = 0;
  DefinirCoefficient(coef_mcohad);
  // The item has three places, so a longer one is refused even in lenient syntax. Practitioners
  // without the CCAM block do not use it and are not stopped by it.
  if (p.bloc_ccam && e.suppl_ccam.size() > 3 && !neant(e.suppl_ccam)) {
    signaler("Erreur de saisie Code_suppl_CCAM (ANP|Remb. excep.|Suppl. charge)",
             "Champ de donnée Actes invalide"_w1252.c_str());
    Dlg_Effacer();
    return 1;
  }
  // The notifications at start: the code always, the fee when asked, the day when asked.
  if (e.honoraires == "?") services().ActeDlg_CalculerHonoraires();
  // Called after the dialog is built, because the notifications work on the values just placed in
  // it.
  services().ActeDlg_SurCode();
  if (e.djf == "?") services().ActeDlg_SurDate();

  const uint64_t mc = etat().mode_copie;
  // Silence needs a flux; then either the silence bit or a parameter beginning with 'H' is enough.
  bool silencieux = (mc & kBitFlux) != 0 && ((mc & kBitSilence) != 0 || szParam_KOB[0] == 'H');
  // An invalid box or rebate also leads to the silent path, where the wrong item is named and the
  // act refused, instead of a dialog opening on it.
  if (Dlg_CasesValides() == 0 || Dlg_EstEntierValide(iAbattement) == 0) silencieux = true;
  // With 3 codes the item at index 2 is the last. Without a Code list the count is 0 and the first
  // act is already the last.
  const bool dernier = index + 1 >= e.nombre_codes;
  const char* titre_invalide = "Champ de donnée Actes invalide"_w1252.c_str();

  if (silencieux) {
    if (Dlg_ToutValide() == 0) {
      // Must be found before Dlg_Effacer, since it queries the validity of the controls still in
      // the model.
      const std::string message = premier_invalide(p);
      signaler(message.c_str(), titre_invalide);
      ZoneFacture.utilise = l0_;
      if ((mc & kBitFlux) != 0) TerminerFacture();
      Dlg_Effacer();
      return 0;
    }
    // Runs the validation as the button would, which also lets garder_et_valider keep the values.
    // A refusal without text shows no box.
    if (Dlg_Conclure(fenetre_) == 0) {
      const std::string refus = Dlg_LireMessageRefus();
      if (!refus.empty()) signaler(refus.c_str(), titre_invalide);
      ZoneFacture.utilise = l0_;
      if ((mc & kBitFlux) != 0) TerminerFacture();
      return 0;
    }
  } else {
    if (Ressource_Existe(kOptionFenetreParente) != 0) Dlg_FenetreParente(fenetre_);
    const std::string titre = titre_dialogue(k);
    if (Dlg_Executer(titre.c_str(), fenetre_) == 0) {
      // The user closed the dialog. No act was added, so k stays the same; the offset moves on by
      // one so that the next run reads the following item and does not offer this one again.
      ++DecalageSaisieActes;
      return fin_de_run(dernier);
    }
  }
  const int32_t r = ecrire_acte(e, p, silencieux, multiple_999);
  // A full zone answers 1 and so stops a flux series; another refusal answers 0, like an act that
  // was written.
  if (r == kZonePleine) return 1;
  if (r < 0) return 0;  // refused and rolled back
  return fin_de_run(dernier);
}

// Steps of the act once the dialog ended: -1 when the act was refused (rolled back).
int32_t Saisie::ecrire_acte(const Elements& e, const Praticien& p, bool silencieux,
                            bool multiple_999) {
  Etat& v = etat();
  ZoneGroupes& z = ZoneFacture;
  Ecrivain w;
  // Counted before the groups are appended, so k is the number the new act will have.
  const int32_t k = occurrences(kActe) + 1;
  std::string code = majuscules(v.t[tCode]);
  if (code.size() > kCodeMax) code.resize(kCodeMax);
  // The code decides the kind of detail group. The service is asked first, so a code it claims
  // goes to 1620 even if it were one of the IK codes.
  const int32_t detail = services().EstCodeActg1620(code.c_str()) != 0 ? k1620
                         : (code == "IK" || code == "IKM" || code == "IKS") ? k1630
                                                                             : k1610;
  const bool a1610 = detail == k1610;

  // Group 1600, then the detail group.
  const int32_t n = occurrences(detail) + 1;
  // The 1600 must come before its detail and the other groups of the act, because dans_le_bloc
  // takes the next 1600 as the end of the block.
  const int32_t o1600 = w.groupe(kActe, kChampsActe);
  w.nombre(kActe, o1600, 1, k);
  w.nombre(kActe, o1600, 2, detail);
  w.nombre(kActe, o1600, 3, n);
  w.groupe(detail, a1610 ? 16 : 12);
  w.role(detail, n, RoleActe::numero, std::to_string(k));
  // Tested already here because the steps below look up the act and its detail in the zone.
  if (w.echec) return zone_pleine();

  char date[16];
  // Eight digits for the date and four zeros for the time: 20261216 gives "202612160000".
  std::snprintf(date, sizeof date, "%08lld0000", static_cast<long long>(v.d[dExecution]));
  w.role(detail, n, RoleActe::date, date);
  w.role(detail, n, RoleActe::domicile, v.b[bDomicile] != 0 ? "1" : "0");
  // Amounts and coefficients are stored in hundredths: 23.05 becomes 2305, and a coefficient of
  // 1.5 becomes 150.
  w.role(detail, n, RoleActe::honoraires, std::to_string(centiemes(v.n[nHonoraires])));
  w.role(detail, n, RoleActe::code, code);
  w.role(detail, n, RoleActe::coefficient, std::to_string(centiemes(v.n[nCoefficient])));
  w.role(detail, n, RoleActe::quantite, std::to_string(v.i[iQuantite]));
  if (!neant(v.t[tQualificatif])) {
    // The dialog gives a label, which the table turns back into its code; a label without a row
    // leaves the field unwritten.
    const std::string q = table(v.t[tQualificatif], 1, "Qualific");
    if (!q.empty()) w.role(detail, n, RoleActe::qualificatif, q);
  }

  // Group 1600: ALD, the invoice flags, exoneration.
  w.texte(kActe, o1600, 4, v.b[bALD] != 0 ? "1" : "0");
  w.texte(kActe, o1600, 5, champ(zf::kDrapeaux, 1, 1));
  // Field 6 is copied when the invoice has the flag, so an absent flag stays absent and does not
  // become an empty field.
  if (present(zf::kDrapeaux, 1, 2, z.donnees, z.utilise))
    w.texte(kActe, o1600, 6, champ(zf::kDrapeaux, 1, 2));
  if (!neant(v.t[tExoneration])) {
    std::string exo = table(v.t[tExoneration], 1, "CodeETM");
    if (exo.size() > 2) exo.resize(2);
    // The exoneration code is split over two fields: "13" puts "1" in field 13 and "3" in field 7,
    // while a code of one character goes to field 7 alone.
    if (exo.size() >= 2) w.texte(kActe, o1600, 13, exo.substr(0, exo.size() - 1));
    w.texte(kActe, o1600, 7, exo.empty() ? std::string() : exo.substr(exo.size() - 1));
  }
  // Sunday or holiday, night, urgency: the last box checked stays.
  if (v.b[bDimanche] != 0) w.role(detail, n, RoleActe::jour_nuit_urgence, "F");
  if (v.b[bNuit] != 0) w.role(detail, n, RoleActe::jour_nuit_urgence, "N");
  if (v.b[bUrgence] != 0) w.role(detail, n, RoleActe::jour_nuit_urgence, "U");
  // The particular mention: the first key of the label whose two first characters are the fund's.
  if (!neant(v.t[tMention]) && !v.t[tMention].empty()) {
    const char* co = table_mentions_;
    // Several keys can carry the same label, one per fund, so the search goes on until a key
    // begins with the fund's two characters. If there is none, field 8 is written empty.
    const std::string fonds = champ(zf::kCaisse, 1, 1).substr(0, 2);
    std::string mention;
    char cle[8] = {};
    for (int trouve = Table_ChercherParColonne(v.t[tMention].c_str(), 1, co, cle, sizeof cle);
         trouve != 0;
         trouve = Table_ChercherParColonneSuivante(v.t[tMention].c_str(), 1, co, cle, sizeof cle)) {
      if (std::string(cle).substr(0, 2) == fonds) {
        mention = cle;
        break;
      }
    }
    w.texte(kActe, o1600, 8, mention);
  }
  // Starting value for the rate, written before Acte_TauxBase is called further down.
  w.role(detail, n, RoleActe::taux, "0");
  // Group 1820 accompanies the act when the invoice has the group kNatureMaladie; its first field
  // links it to act k.
  if (KOB_Struct_exists(zf::kNatureMaladie, 1, z.donnees, z.utilise) != 0) {
    const int32_t o = w.groupe(1820, 2);
    w.nombre(1820, o, 1, k);
    w.texte(1820, o, 2, "0");
  }
  if (!e.dep.empty()) w.texte(kActe, o1600, 12, e.dep.substr(0, 1));
  if (w.echec) return zone_pleine();

  // Prior agreement.
  if (a1610 && v.b[bDEP] != 0) {
    const int32_t o = w.groupe(1840, 4);
    w.nombre(1840, o, 1, k);
    if (!neant(v.t[tAccordDEP])) {
      const std::string c = table(v.t[tAccordDEP], 1, "CodeDEP");
      // An agreement without a known code keeps its group, with the date and no code.
      if (!c.empty()) w.texte(1840, o, 2, c);
    }
    char d[16];
    std::snprintf(d, sizeof d, "%08lld0000", static_cast<long long>(v.d[dDEP]));
    w.texte(1840, o, 3, d);
  } else if (a1610 && k >= 2 && Acte_EstCCAM(k1610, n) == 0) {
    // An act after the first without an agreement of its own, and outside CCAM, goes through this
    // step; the first act has none before it.
    Acte_ReporterEntentePrealable(n, k);
  }
  if (w.echec) return zone_pleine();

  // Renewal, prescription date, teeth, CodePA.
  if (a1610 && (p.lb || p.ph || p.am)) {
    // Speciality 37 keeps its renewal in i3, as construire_dialogue placed it; its i2 holds the
    // ANP.
    Acte_AjouterRenouvellement(k, p.specialite == 37 ? v.i[i3] : v.i[i2]);
  } else if (a1610 && !p.dentaire) {
    const uint64_t avant = z.utilise;
    const uint64_t debut_acte = KOB_Find_struct(kActe, k, z.donnees, z.utilise);
    // May insert a prescription group in front of the act, which shifts the act's start; the start
    // is compared before and after to detect this. With l0_ at 1000 and 60 bytes inserted, l0_
    // becomes 1060. Without this a rollback would cut 60 bytes of content that was there before
    // the act.
    Acte_AjusterPrescriptionDEP(n);
    // What the prescription gained in front of the act stays when the act is rolled back.
    if (KOB_Find_struct(kActe, k, z.donnees, z.utilise) > debut_acte) l0_ += z.utilise - avant;
  } else if (a1610 && p.dentaire) {
    services().Acte_AjusterDebutSoinsDentaires(n);
    // The teeth of an act outside CCAM are written here. Those of a CCAM act wait until its CCAM
    // detail exists.
    if (Acte_EstCCAM(k1610, n) == 0 &&
        services().Acte_AjouterNumerosDent(fenetre_, n, k, v.t[t9].c_str()) == 0)
      return annuler_acte(true), -1;
  }
  if (a1610 && !neant(e.code_pa)) w.texte(kActe, o1600, 11, e.code_pa);

  // The remaining fields.
  std::string affine, ccam, activite_phase, modificateurs, supplement;
  if (p.am) affine = v.t[t6];
  if (p.bloc_ccam && a1610) {
    ccam = majuscules(v.t[t6]);
    activite_phase = v.t[t7];
    modificateurs = v.t[t8];
    // Three places in a fixed order, with a blank for what is absent: ANP 1 with exceptional
    // reimbursement gives "1O ".
    supplement += v.i[i2] >= 1 && v.i[i2] <= 9 ? static_cast<char>('0' + v.i[i2]) : ' ';
    supplement += v.b[bRembExcep] != 0 ? 'O' : ' ';
    supplement += v.b[bSupplCharge] != 0 ? 'C' : ' ';
    if (p.specialite == 37) affine = v.t[t9];
  } else if (p.lb || p.ph || p.am) {
    affine = v.t[t6];
  }
  const std::string dents = v.t[t9];
  const int32_t seances = p.am || p.radiologue ? v.i[i3] : 1;
  long multiple = 0;
  const bool item_999 = multiple_999 || !entier(e.acte_multiple, &multiple);
  int32_t valeur = v.i[iAbattement];
  // The dialog shows the rebate for IK codes alone. For another code the field holds 0, and a
  // readable item is taken from the source: item "1" on code C gives 1, a halved fee.
  if (valeur == 0 && !item_999) valeur = static_cast<int32_t>(multiple);
  // Undoes the conversion made for display, where 100 stood for a cancelled fee and 50 for a
  // halved one.
  if (valeur == 100) valeur = 2;
  if (valeur == 50) valeur = 1;

  // Medico-tariff data and the executing practitioner.
  Acte_DefinirDMT(fenetre_, k, DecalageSaisieActes, source());
  // A refusal here takes the whole act back, as a broken rule does.
  if (Acte_DefinirPSSousTraitant(fenetre_, k, DecalageSaisieActes, source()) == 0)
    return annuler_acte(true), -1;
  // The place of care is kept for care at home, and when it holds something other than "Néant".
  if (a1610 && v.b[bDomicile] != 0 && !v.t[tLieu].empty() && !neant(v.t[tLieu])) {
    const int32_t o = w.groupe(1880, 2);
    w.nombre(1880, o, 1, k);
    w.texte(1880, o, 2, v.t[tLieu]);
  }
  if (a1610) w.role(detail, n, RoleActe::denombrement, std::to_string(seances));
  const int32_t o2020 = w.groupe(2020, 2);
  w.nombre(2020, o2020, 1, k);
  if (w.echec) return zone_pleine();

  // Prevention, refined codes, LPP, CCAM.
  if (a1610) {
    const uint64_t avant = z.utilise;
    Facture_AjouterGroupe2030(n, e.top_prevention.empty() ? '\0' : e.top_prevention[0],
                              e.qualifiant_prevention.c_str());
    // The length of the zone serves as the result: with a prevention item given, an unchanged
    // length is taken as a lack of room and the act is refused.
    if (e.top_prevention.size() > 0 && z.utilise == avant) return zone_pleine();
  }
  if (a1610 && p.lb && !affine.empty()) {
    std::vector<long> codes;
    for (int32_t i = 0, c = Actes_NombreElements(affine, false); i < c; ++i) {
      long x = 0;
      // Items that are not positive numbers are passed over, which includes the default "0".
      if (entier(Actes_Element(affine, false, i), &x) && x > 0) codes.push_back(x);
    }
    if (!codes.empty()) {
      // Set to 0 just before the code lines are added. Without a usable code the count keeps the
      // number of sessions written above.
      w.role(detail, n, RoleActe::denombrement, "0");
      for (long x : codes) Acte_AjouterCodeAffine(n, k, static_cast<int32_t>(x));
    }
  } else if (a1610 && (p.am || p.ph)) {
    // The default "0" is widened to seven zeros for an LPP product, so that it passes the length
    // test below like a full code.
    if (services().EstCodeProduitLPP(code.c_str()) != 0 && affine == "0") affine = "0000000";
    const int32_t c = Actes_NombreElements(affine, false);
    if (c > 0) {
      // A first item of one character is taken as the default "0" and leaves the number of
      // sessions in the count; a longer one is a code, and the count restarts from 0.
      if (Actes_Element(affine, false, 0).size() >= 2) w.role(detail, n, RoleActe::denombrement, "0");
      for (int32_t i = 0; i < c; ++i)
        if (services().Acte_AjouterDetailsLPP(fenetre_, n, k, Actes_Element(affine, false, i).c_str()) == 0)
          return annuler_acte(true), -1;
    }
  }
  // The CCAM detail and teeth writers leave the zone as it was and answer 0 for a group that
  // does not fit: the act goes whole or not at all.
  if (p.bloc_ccam && a1610 && !ccam.empty() && !neant(ccam) &&
      services().Acte_AjouterDetailCCAM(n, k, ccam.c_str(), e.extdoc.c_str(), activite_phase.c_str(),
                                        modificateurs.c_str(), supplement.c_str()) == 0)
    return zone_pleine();
  // The teeth follow the detail because Acte_EstCCAM and CCAM43a_Consulter examine the act as
  // written; the writer runs when both agree.
  if (p.dentaire && a1610 && Acte_EstCCAM(k1610, n) != 0 && services().CCAM43a_Consulter(n) != 0 &&
      services().Acte_AjouterDentsCCAM(n, k, dents.c_str()) == 0)
    return zone_pleine();
  if (w.echec) return zone_pleine();

  // Multiple acts.
  const int32_t c = ActesMultiplesPrecedents(detail, n, z.donnees, z.utilise);
  int32_t code_multiple = valeur;
  if (item_999 && valeur <= 0) {
    // 999 marks a value worked out here and opens the questions below. A value typed or read from
    // the source is applied without asking.
    valeur = 999;
    code_multiple = c;
  }
  const char* titre_multiple = "Actes multiples au cours de la même séance"_w1252.c_str();
  const bool question = valeur == 999 && code_multiple >= 1;
  if (code_multiple == 1 && valeur == 999) {
    // An answer other than yes puts the code back to 0, which leaves the fee whole.
    if (CapturerQuestion(fenetre_, "Acceptez-vous la réduction /2"_w1252.c_str(), titre_multiple,
                         kDrapeauQuestion, silencieux ? 0 : 1) != kReponseOui)
      code_multiple = 0;
  } else if (code_multiple >= 2 && valeur == 999) {
    if (CapturerQuestion(fenetre_, "Acceptez-vous l'annulation des honoraires", titre_multiple,
                         kDrapeauQuestion, silencieux ? 0 : 1) != kReponseOui)
      code_multiple = 0;
  }
  // The user stopped the command at the question: the act is taken back, and nothing else.
  if (question && ArretDemande() != 0) {
    // Cut back without annuler_acte, so that stopping the command neither shows the rules message
    // nor ends the invoice.
    ZoneFacture.utilise = l0_;
    return -1;
  }
  // 0 leaves the fee as it is, 1 halves it, and 2 or more cancels it; resume reads this field
  // again to show "/2".
  w.nombre(kActe, o1600, 9, code_multiple);
  if (w.echec) return zone_pleine();

  // Rate, rules, reduction.
  services().Acte_TauxBase(fenetre_, detail, n);
  if (LireCasSimulation() == 0 &&
      services().Regles_ParActe(fenetre_, detail, n, k, z.donnees, z.utilise, profil_) == 0) {
    // Traced before the rollback, while the refused act is still within the length in use.
    KOB_Trace_zone(fenetre_, z.donnees, z.utilise);
    return annuler_acte(true), -1;
  }
  const int32_t champ_honoraires = DetailActe_Champ(detail, RoleActe::honoraires);
  int64_t honoraires = 0;
  // Read back from the zone and not taken from the dialog, since the rate and rules services have
  // run on the act in between.
  KOB_Get_field_int(detail, n, champ_honoraires, z.donnees, z.utilise, &honoraires);
  if (code_multiple == 1 && a1610) {
    const int32_t champ_coef = DetailActe_Champ(detail, RoleActe::coefficient);
    int64_t coefficient = 0;
    KOB_Get_field_int(detail, n, champ_coef, z.donnees, z.utilise, &coefficient);
    // A coefficient of 0 has no unit price: the fee is 0, without dividing by it.
    const int64_t unite = coefficient > 0 ? diviser(honoraires * 100, coefficient) : 0;
    // The coefficient is halved first, rounded up, and the fee follows from it. With a fee of 2500
    // and a coefficient of 125, the unit price is 2000, the half 63 and the new fee 1260, not
    // 1250.
    const int64_t moitie = (coefficient + 1) / 2;
    w.nombre(detail, n, champ_coef, moitie);
    w.nombre(detail, n, champ_honoraires, diviser(moitie * unite, 100));
  } else if (code_multiple == 1) {
    // Without a coefficient to halve, the fee itself is halved with rounding up: 2501 gives 1251.
    w.nombre(detail, n, champ_honoraires, diviser(50 * honoraires, 100));
  } else if (code_multiple >= 2) {
    w.nombre(detail, n, champ_honoraires, 0);
  }
  if (w.echec) return zone_pleine();
  // Done once nothing can refuse the act any more, so the summary and the panel do not show an act
  // that was taken back.
  resume(k, detail, n, p);
  return 0;
}

// The coefficient in hundredths with 0, 1 or 2 decimals as needed.
std::string coefficient_texte(int64_t c) {
  // 100 gives "1", 150 gives "1.5", 125 gives "1.25"; two digits are forced in the last form so
  // that 105 gives "1.05".
  char t[32];
  if (c % 100 == 0)
    std::snprintf(t, sizeof t, "%lld", static_cast<long long>(c / 100));
  else if (c % 10 == 0)
    std::snprintf(t, sizeof t, "%lld.%lld", static_cast<long long>(c / 100),
                  static_cast<long long>((c % 100) / 10));
  else
    std::snprintf(t, sizeof t, "%lld.%02lld", static_cast<long long>(c / 100),
                  static_cast<long long>(c % 100));
  return t;
}

std::string qualificatif_resume(const std::string& q) {
  if (q == "A") return "DA";
  if (q == "B") return "DA*ED";
  if (q == "C") return "DM*DE";
  if (q == "D") return "ED";
  if (q == "E") return "DE";
  if (q == "F") return "DD";
  if (q == "M") return "DM";
  // Letters without an abbreviation of their own, such as G and N, are shown as they are.
  return q;
}

// Presents the act just written in three places: the panel fields, the summary file and a line
// added to the window. The values come from the zone and not from the dialog, so they include what
// the rules and the reduction changed.
void Saisie::resume(int32_t k, int32_t detail, int32_t n, const Praticien& p) {
  const ZoneGroupes& z = ZoneFacture;
  auto role = [&](RoleActe r) { return champ(detail, n, DetailActe_Champ(detail, r)); };
  std::string fichier = Chemin_FichierInterfaceTexte("Facture.par");
  // A new invoice starts a new summary.
  if (k == 1) Ini_Supprimer(fichier.c_str());
  const char* f = fichier.c_str();
  auto cle = [&](const char* c, const std::string& valeur) {
    Resume_EcrireCle(0, k, kSection, kSection, c, valeur.c_str(), f);
  };
  auto panneau = [&](int32_t c, const std::string& t) { AfficherChampPanneau(fenetre_, c, t.c_str()); };
  std::string ligne = "\nActe : " + std::to_string(k);
  panneau(79, std::to_string(k));

  const std::string date = role(RoleActe::date);
  // A date too short to hold eight digits is left out of the three outputs.
  if (date.size() >= 8) {
    const int64_t d = std::atoll(date.substr(0, 8).c_str());
    char longue[16] = {};
    DateAAAAMMJJVersJJMMAAAA(date.substr(0, 8).c_str(), longue);
    panneau(80, longue);
    cle("Date", jjmmaa(d));
    ligne += "  le " + jjmmaa(d);
  }
  panneau(81, "");
  ligne += "  Code :";
  const bool ccam = Acte_EstCCAM(detail, n) != 0;
  std::string quantite = role(RoleActe::quantite);
  // A device act of a pharmacist or an auxiliary counts the quantities of its LPP lines (as many
  // as its detail count), not the act's own.
  const std::vector<int32_t> lignes_lpp =
      detail == k1610 && (p.am || p.ph) ? dans_le_bloc(detail, n, 1730) : std::vector<int32_t>{};
  if (!lignes_lpp.empty()) {
    const long nombre = std::strtol(role(RoleActe::denombrement).c_str(), nullptr, 10);
    int64_t somme = 0;
    // Stops at the shorter of the lines found and the count. Two lines with quantities 3 and 4
    // give "7".
    for (std::size_t i = 0; i < lignes_lpp.size() && static_cast<long>(i) < nombre; ++i)
      somme += std::strtoll(champ(1730, lignes_lpp[i], 8).c_str(), nullptr, 10);
    quantite = std::to_string(somme);
  }
  if (quantite.empty()) quantite = "1";
  // A quantity of 1 is not shown on the panel or in the line, but the summary file gets it either
  // way.
  if (quantite != "1") {
    panneau(82, quantite);
    ligne += " " + quantite;
  }
  cle("Quantite", quantite);
  const std::string code = role(RoleActe::code);
  panneau(83, code);
  // The summary names a CCAM act "CCAM" and gives its real code under Code_CCAM, the two keys that
  // lire_elements reads.
  cle("Code", ccam ? "CCAM" : code);
  ligne += " " + code;
  // Stands for a coefficient of 1 if the field cannot be read.
  int64_t coefficient = 100;
  const bool a_coefficient = present(detail, n, DetailActe_Champ(detail, RoleActe::coefficient), z.donnees, z.utilise);
  KOB_Get_field_int(detail, n, DetailActe_Champ(detail, RoleActe::coefficient), z.donnees, z.utilise,
                    &coefficient);
  int64_t f9 = 0;
  KOB_Get_field_int(kActe, k, 9, z.donnees, z.utilise, &f9);
  // ecrire_acte stored half the coefficient of a 1610 act that was reduced, so it is doubled again
  // and marked: 75 stored shows as "1.5/2".
  std::string coef = a_coefficient ? coefficient_texte(f9 == 1 ? coefficient * 2 : coefficient) : "1";
  if (f9 == 1) coef += "/2";
  panneau(84, coef);
  cle("Coefficient", coef);
  ligne += " " + coef;
  // The coding list (panel codes 87, 88) holds one item per act line, as the acts list does:
  // the care sheet prints its items beside the acts, item for item. An act without a coding of
  // its own (an NGAP act) takes an empty item, or the next act's coding would show on its line.
  bool codifie = false;
  if (ccam) {
    const auto blocs = dans_le_bloc(detail, n, 2100);
    if (!blocs.empty()) {
      const int32_t o = blocs.front();
      // Takes the first character of a field, or a filler when it is empty, so that the joined
      // texts below keep a fixed number of places.
      auto ou = [&](int32_t c, const char* d) {
        const std::string t = champ(2100, o, c);
        return t.empty() ? std::string(d) : t.substr(0, 1);
      };
      const std::string c2100 = champ(2100, o, 2);
      const std::string modifs = ou(6, "_") + ou(7, "_") + ou(8, "_") + ou(9, "_");
      const std::string anp = ou(10, "_");
      // Same three places as supplement_ccam reads: ANP 1 with exceptional reimbursement gives
      // "1O_".
      const std::string supp = anp + (champ(2100, o, 11).empty() ? "_" : "O") +
                               (champ(2100, o, 12).empty() ? "_" : "O");
      panneau(88, c2100);
      panneau(196, modifs + anp);
      // Tells the end of the method that the coding list already has its item for this act.
      codifie = true;
      cle("Code_CCAM", c2100);
      cle("Code_compl_CCAM", ou(4, "1") + ou(5, "0"));
      cle("Modificateurs_CCAM", modifs);
      cle("Code_suppl_CCAM", supp);
      ligne += " (" + c2100 + ")";
    }
  }
  int64_t honoraires = 0;
  KOB_Get_field_int(detail, n, DetailActe_Champ(detail, RoleActe::honoraires), z.donnees, z.utilise,
                    &honoraires);
  char montant[32];
  // Cents are padded to two digits: 2305 gives "23.05".
  std::snprintf(montant, sizeof montant, "%lld.%02lld", static_cast<long long>(honoraires / 100),
                static_cast<long long>(honoraires % 100));
  panneau(93, montant);
  cle("Montant_honoraires", montant);
  const std::string q = qualificatif_resume(role(RoleActe::qualificatif));
  panneau(91, q);
  cle("Qualificatif_depense", q.empty() ? "Néant"_w1252.c_str() : q);
  ligne += " " + q;
  // These keys are written when the condition holds. Without them lire_elements falls back on its
  // defaults.
  if (role(RoleActe::domicile) == "1") cle("Domicile", "O");
  const std::string jour = role(RoleActe::jour_nuit_urgence);
  if (jour == "F") cle("D_JF", "O");
  if (jour == "N") cle("Nuit", "O");
  if (jour == "U") cle("Urgence", "O");
  if (detail == k1610) {
    const auto lieux = dans_le_bloc(detail, n, 1880);
    // The place named in group 1880 comes first, then "Dom." for care at home without a named
    // place, then nothing.
    const std::string lieu = !lieux.empty()                   ? champ(1880, lieux.front(), 2)
                             : role(RoleActe::domicile) == "1" ? "Dom."
                                                               : "";
    panneau(89, lieu);
    if (!lieu.empty()) ligne += " " + lieu;
    if (p.lb || p.ph || p.am) {
      const auto r = dans_le_bloc(detail, n, 1850);
      const std::string renouvellement = r.empty() ? "" : champ(1850, r.front(), 2);
      panneau(92, renouvellement);
      if (!renouvellement.empty()) ligne += " " + renouvellement;
    } else {
      panneau(92, "");
    }
  }
  const std::string ald = champ(kActe, k, 4);
  panneau(90, ald == "1" ? "O" : "N");
  if (ald == "1") cle("ALD", "O");
  if (detail == k1610 && p.dentaire) {
    std::string dents;
    if (const auto g = dans_le_bloc(detail, n, 1860); !g.empty()) {
      dents = champ(1860, g.front(), 2);
      // "0" in the group stands for no tooth and is not shown.
      if (dents == "0") dents.clear();
    } else if (ccam) {
      // A CCAM act holds one tooth per field from field 2 on, and the first absent field ends the
      // list: 11 and 12 give "11-12".
      if (const auto g2 = dans_le_bloc(detail, n, 2200); !g2.empty())
        for (int32_t c = 2; present(2200, g2.front(), c, z.donnees, z.utilise); ++c)
          dents += (dents.empty() ? "" : "-") + champ(2200, g2.front(), c);
    }
    panneau(85, dents);
    if (!dents.empty()) {
      cle("Numero_dent", dents);
      // A '-' in the text means several teeth, which decides between "Dent" and "Dents".
      ligne += (dents.find('-') == std::string::npos ? " ( Dent = " : " ( Dents = ") + dents + " )";
    }
  }
  if (detail == k1610 && (p.am || p.radiologue)) {
    const std::string s = role(RoleActe::denombrement);
    panneau(86, s == "1" ? "" : s);
    if (s != "1" && !s.empty()) ligne += " " + s;
  }
  if (detail == k1610 && (p.lb || p.am || p.ph)) {
    std::string codes;
    const int32_t groupe = p.lb ? 1710 : 1730;
    for (int32_t o : dans_le_bloc(detail, n, groupe)) {
      std::string c = champ(groupe, o, 2);
      // Leading zeros of LB codes are removed but the last digit stays: "0042" gives "42" and
      // "000" gives "0".
      if (p.lb) {
        while (c.size() > 1 && c[0] == '0') c.erase(0, 1);
      }
      codes += (codes.empty() ? "" : "-") + c;
    }
    // A CCAM act of speciality 37 has its item from the CCAM code already; a second one would
    // shift the items of the acts that follow.
    if (!(p.lb && ccam)) {
      panneau(87, codes);
      codifie = true;
    }
    if (!codes.empty()) {
      cle("Code_affine", codes);
      ligne += " " + codes;
    }
  }
  if (!codifie) panneau(88, "");
  if (ligne.size() > 127) ligne.resize(127);
  Fen_AjouterChaine(fenetre_, ligne.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int32_t DetailActe_Champ(int32_t detail, RoleActe r) {
  const int32_t c = colonne_role(detail);
  const auto i = static_cast<int32_t>(r);
  // The role is the row of kRoles, so the rows must stay in the order of RoleActe. An unknown
  // group or role gives 0, which stands for no field.
  if (c < 0 || i < 0 || i >= 16) return 0;
  return kRoles[i][c];
}

ServicesSaisieActes SaisieActes_DefinirServices(const ServicesSaisieActes& s) {
  return famille.installer(s);
}

std::string Actes_Element(std::string_view liste, bool numerique, int32_t index) {
  // In a numeric list the comma is a decimal mark: "1,5+2" holds 1,5 and 2 there, but three items
  // when read as text.
  auto separateur = [numerique](char c) { return c == '+' || (!numerique && c == ','); };
  if (index < 0) index = 0;
  std::size_t debut = 0;
  for (int32_t i = 0;; ++i) {
    std::size_t fin = debut;
    while (fin < liste.size() && !separateur(liste[fin])) ++fin;
    // Past the end the last item is given: index 5 of "C+V" gives "V". An empty list gives an
    // empty text.
    if (i == index || fin >= liste.size()) return std::string(liste.substr(debut, fin - debut));
    debut = fin + 1;
  }
}

int32_t Actes_NombreElements(std::string_view liste, bool numerique) {
  if (liste.empty()) return 0;
  // One more than the separators, so "C+" counts two items, the second empty; an empty list counts
  // none.
  int32_t n = 1;
  for (char c : liste)
    if (c == '+' || (!numerique && c == ',')) ++n;
  return n;
}

std::string Actes_LireElement(const char* section, const char* cle, const char* defaut,
                              const char* source_actes, bool numerique, int32_t index) {
  std::vector<char> t(kTailleValeur);
  // Unlike lire, this does not detect a list that filled the buffer, and the item comes back in
  // the case in which it was typed.
  Ini_LireSectionsNumerotees(section, cle, defaut, t.data(), t.size(),
                             source_actes != nullptr ? source_actes : Chemin_ProfilPrincipal());
  return Actes_Element(t.data(), numerique, index);
}

int64_t Actes_DateAAAAMMJJ(const std::string& texte) {
  // Accepts "16/12/26" and "16/12/2026", with digits and slashes at fixed places; another form
  // gives -1. The first example gives 20261216.
  if (texte.size() != 8 && texte.size() != 10) return -1;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const bool separateur = i == 2 || i == 5;
    if (separateur ? texte[i] != '/' : std::isdigit(static_cast<unsigned char>(texte[i])) == 0)
      return -1;
  }
  // Two-digit years below 50 are 20xx, the others 19xx. The day is not checked here: the
  // date field's calendar check refuses 31/02.
  const int64_t jour = std::atoll(texte.substr(0, 2).c_str());
  const int64_t mois = std::atoll(texte.substr(3, 2).c_str());
  int64_t annee = std::atoll(texte.substr(6).c_str());
  if (texte.size() == 8) annee += annee < 50 ? 2000 : 1900;
  return annee * 10000 + mois * 100 + jour;
}

int32_t ActeDlg_ControleQuantite(char* texte, void* valeur) {
  long v = 0;
  // Answers 0 when the text is accepted and 1 when it is refused; the value is written in the
  // first case alone.
  if (texte == nullptr || !entier(texte, &v) || v < 0 || v > 99) return 1;
  if (valeur != nullptr) *static_cast<int32_t*>(valeur) = static_cast<int32_t>(v);
  return 0;
}

int32_t ActesMultiplesPrecedents(int32_t detail, int32_t n, const uint8_t* z, uint64_t l) {
  // Multiple acts are counted for group 1610; the other two kinds answer 0.
  if (detail != k1610 || z == nullptr) return 0;
  if (!present(k1610, n, 4, z, l) || !present(k1610, n, 2, z, l)) return 0;
  auto multiple = [&](int32_t o) {
    const std::string code = champ(k1610, o, 4, z, l);
    // The row of the code in ActMult must begin with "1" for the act to count; a code without a
    // row does not.
    return !code.empty() && table(code, 1, "ActMult").substr(0, 1) == "1";
  };
  // An act that is not of the multiple kind has no earlier ones, whatever the acts before it are.
  if (!multiple(n)) return 0;
  const std::string date = champ(k1610, n, 2, z, l);
  int32_t c = 0;
  // Goes back through the acts before n and compares the whole date field, time included. For the
  // third flagged act of a day the answer is 2, which ecrire_acte proposes as a cancelled fee.
  for (int32_t o = n - 1; o >= 1; --o)
    if (multiple(o) && champ(k1610, o, 2, z, l) == date) ++c;
  return c;
}

int32_t Acte_AjouterRenouvellement(int32_t acte, int32_t renouvellement) {
  // A renewal number of 0 or less means none, and no group is added.
  if (renouvellement <= 0) return 1;
  if (zf::AjouterGroupe(ZoneFacture, 1850, 2) != zf::kEcrit) return 1;
  const int32_t o = occurrences(1850);
  zf::EcrireNombre(ZoneFacture, 1850, o, 1, acte);
  zf::EcrireNombre(ZoneFacture, 1850, o, 2, renouvellement);
  return 1;
}

int32_t Acte_AjusterPrescriptionDEP(int32_t occurrence) {
  // Looks for the agreement within the block of this act, so that another act's agreement does not
  // move the prescription date.
  const auto g = dans_le_bloc(k1610, occurrence, 1840);
  if (g.empty()) return 1;
  const std::string dep = champ(1840, g.front(), 3);
  if (dep.empty()) return 0;
  const std::string date_heure = dep.substr(0, 12);
  long d = 0;
  if (!entier(dep.substr(0, 8), &d)) d = 0;
  ZoneGroupes& z = ZoneFacture;
  for (auto [groupe, n] : {std::pair{1211, 3}, {1213, 4}}) {
    if (!present(groupe, 1, n, z.donnees, z.utilise)) continue;
    long p = 0;
    if (!entier(champ(groupe, 1, n).substr(0, 8), &p)) p = 0;
    // A prescription must not be later than the agreement. With an agreement on 10/12/26 and a
    // prescription of 15/12/26 the date is brought back to the 10th; an earlier one is left alone.
    if (d < p) zf::EcrireTexte(z, groupe, 1, n, dep.c_str());
    // The first prescription group found settles the matter, and no group is created.
    return 1;
  }
  // The third character of the practitioner's field 1 chooses between group 1213 and group 1211,
  // which keep the date in fields 4 and 3.
  const bool salarie = champ(zf::kPraticien, 1, 1).size() >= 3 && champ(zf::kPraticien, 1, 1)[2] == '0';
  const int32_t groupe = salarie ? 1213 : 1211;
  const int32_t champs = salarie ? 8 : 7;
  // Placed before the group kCaisse and thus ahead of the acts, which shifts them; ecrire_acte
  // raises its rollback length for that reason.
  const int64_t ajout = KOB_Insert_struct_before(zf::kCaisse, 1, z.donnees, z.capacite, z.utilise, groupe, champs);
  if (ajout <= 0) return 1;
  // The length must grow before the fields are written, because the writes work within the length
  // in use.
  z.utilise += static_cast<uint64_t>(ajout);
  zf::EcrireTexte(z, groupe, 1, 1, champ(zf::kPraticien, 1, 1).c_str());
  zf::EcrireTexte(z, groupe, 1, 2, champ(zf::kPraticien, 1, 2).c_str());
  zf::EcrireTexte(z, groupe, 1, salarie ? 4 : 3, date_heure.c_str());
  if (salarie) zf::EcrireTexte(z, groupe, 1, 3, champ(zf::kPraticien, 1, 6).c_str());
  return 1;
}

int32_t CaisseExecutantFlux(int32_t groupe, int32_t occurrence, int32_t n, const uint8_t* zone,
                            uint64_t utilise, const char* source_actes) {
  if ((groupe != 0 && occurrence != 0) || source_actes == nullptr)
    return CaisseExecutant(groupe, occurrence, zone, utilise);
  const char* profil = Chemin_ProfilPrincipal();
  long ps = 0;
  long caisse = 0;
  // n counts from 1 and the items from 0.
  const int32_t i = n - 1;
  std::string specialite =
      Actes_LireElement("PS_sous_traitant", "Code_spécialité"_w1252.c_str(), "0", source_actes, false, i);
  specialite = Actes_LireElement("PS_sous_traitant", "Code_specialite", specialite.c_str(), source_actes, false, i);
  const std::string fonds = Actes_LireElement("PS_sous_traitant", "Caisse", "0", source_actes, false, i);
  // The subcontractor's fund is taken when there is a positive speciality and a fund other than 0.
  // Failing that, the fund of the profile's PS section serves, and 0 when it cannot be read.
  if (entier(specialite, &ps) && ps > 0 && entier(fonds, &caisse) && caisse != 0)
    return static_cast<int32_t>(caisse);
  long defaut = 0;
  return entier(Ini_LireCle("PS", "Caisse", "0", profil, 16), &defaut) ? static_cast<int32_t>(defaut) : 0;
}

int32_t Facture_OuvrirFluxActes(const char* flux) {
  Etat& e = etat();
  e.source.clear();
  // The main profile is not recorded as a source: an empty source already stands for it, and so
  // does a file that cannot be opened.
  if (flux != nullptr && flux[0] != '\0' && std::strcmp(flux, Chemin_ProfilPrincipal()) != 0) {
    // Opened just to learn whether it can be read; the items are read later through the INI
    // functions.
    if (FILE* f = std::fopen(flux, "rb")) {
      std::fclose(f);
      e.source = flux;
    }
  }
  e.mode_copie = Mode_KOB;
  const int32_t n = occurrences(kActe);
  // Makes the first act of the flux read item 0 even when the invoice already holds n acts. This
  // call must therefore come before the first Facture_SaisirActes of a series.
  DecalageSaisieActes = -n;
  return n;
}

int32_t Facture_SaisirActes(int64_t fenetre, const char* profil) {
  // No exception leaves the command: a failure of memory refuses the act.
  try {
    return Saisie(fenetre, profil != nullptr ? profil : Chemin_ProfilPrincipal()).executer();
  } catch (...) {
    return 1;
  }
}

const char* SaisieActes_Source() { return source(); }
uint64_t SaisieActes_ModeCopie() { return etat().mode_copie; }
void SaisieActes_DefinirModeCopie(uint64_t mode) { etat().mode_copie = mode; }

void SaisieActes_SupprimerDernier(int64_t fenetre) {
  const ZoneGroupes& z = ZoneFacture;
  const char* titre = "Suppression d'acte";
  // The same closing group that stops an addition also stops a removal, each with its own message.
  if (z.donnees != nullptr && KOB_Struct_exists(kCloture, 1, z.donnees, z.utilise) != 0) {
    KOB_Err_Message(fenetre, "Facture non modifiable - supression d'acte impossible", titre,
                    kDrapeauErreur);
    return;
  }
  if (SupprimerDernierActe() == 0)
    KOB_Err_Message(fenetre, "Aucun acte défini - supression d'acte impossible"_w1252.c_str(),
                    titre, kDrapeauErreur);
}

void SaisieActes_Installer() {
  // Installing an empty table is the way to get the current one back. It is then completed with
  // the two entries of this module and put in place again, so the entries of other modules are
  // kept.
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  // The two zones passed by the dispatcher are not used: the entry works on the shared
  // ZoneFacture.
  s.Facture_SaisirActes = [](int64_t fenetre, const char* profil, const ZoneGroupes&,
                             const ZoneGroupes&) { return Facture_SaisirActes(fenetre, profil); };
  s.Facture_OuvrirFluxActes = Facture_OuvrirFluxActes;
  CommandesFacture_DefinirServices(s);
  // Gives the scanner the same mode copy that executer consults, so a change made there applies to
  // the acts entered next.
  Scanner_DefinirServices(ServicesScanner{[] { return SaisieActes_ModeCopie(); },
                                          [](uint64_t m) { SaisieActes_DefinirModeCopie(m); }});
  Commande_DefinirGestionnaire(23, [](int64_t fenetre, CodeCommande) {
    SaisieActes_SupprimerDernier(fenetre);
  });
}

void SaisieActes_ReinitialiserPourTests() {
  // Clears the source, the mode copy and the kept dialog values; DecalageSaisieActes and the zone
  // lie outside Etat and are not touched.
  etat() = Etat{};
}
