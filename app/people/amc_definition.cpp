/*
 * Defines a patient's complementary cover, from a dialog or a host's file, and writes it into the
 * beneficiary's block of the rights zone. Command 49 enters at definir_amc, which calls
 * DefinirSupportAMC: a source is chosen, and the dialog model is filled from the card, then from
 * the [AMC] keys. The dialog is shown, or concluded unseen. The validation callback checks the
 * entry and stores it in the single state etat(). The groups are then edited on a copy of the
 * zone, copied back only if everything fitted. Mode_KOB and szParam_KOB carry the flux mode
 * between the steps.
 */
#include "amc_definition.h"
#include "etat_adr_patient.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "amc_attestation.h"
#include "beneficiaires.h"
#include "cases_oui_non.h"
#include "chaines.h"
#include "coquille.h"
#include "chemins.h"
#include "commande.h"
#include "couverture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "definition_patient.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "flux_patient.h"
#include "flux_xml.h"
#include "jour_de_travail.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "ressources.h"
#include "retour.h"
#include "services_commande.h"
#include "services_installables.h"
#include "tables_tab.h"
#include "traces.h"
#include "edition_bloc.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kGroupeBeneficiaire = 104;
// Single management lives in groups 107 and 108, separate management in 109, which holds its own
// period in fields 5 and 6. ecrire removes the groups of the other kind, so a block does not
// describe both.
constexpr int32_t kGroupeMutuelle = 107;
constexpr int32_t kGroupePeriode = 108;
constexpr int32_t kGroupeAMC = 109;
constexpr int32_t kGroupeFormules = 111;
constexpr int32_t kGroupeAttestation = 112;
constexpr int32_t kGroupeAccord = 114;

// Control indexes of the dialog: text fields (ids from 500), boxes (600), the integer (700),
// dates (900).
enum Texte : int32_t {
  // The order is part of the contract with the dialog: an enumerator is the index in the model,
  // the offset from id 500 and the index in the values handed to the validation. kNombreTextes
  // must stay last, as it sizes the arrays.
  kType, kCritere, kMutuelle, kGaranties, kNumeroAMC, kAdherent, kIdAssure, kPEC, kIndicateur,
  kAiguillage, kRoutage, kHote, kDomaine, kNombreTextes
};
// Same rule as for the texts, with offsets from id 600. kUnique and kSeparee are two boxes for one
// choice, kept opposite by sur_case_gestion.
enum Case : int32_t { kUnique, kSeparee, kAttestation, kRefusAMO, kNombreCases };
constexpr int32_t kBaseTextes = 500;
constexpr int32_t kBaseCases = 600;
constexpr int32_t kBaseEntiers = 700;
constexpr int32_t kBaseDates = 900;

// Keys of the table IndicMUT, split at '+' by liste_libelles; the order here is the order of the
// list on screen.
constexpr char kCodesMUT[] = "00+01+02+62+71";
constexpr char kCodesAMC[] = "00+12+13+22+23+32+33+60+62+63+72+73";

const char* profil() { return Chemin_ProfilPrincipal(); }


// ---------------------------------------------------------------------------------------------
// Edits of the beneficiary's block on a copy of the zone (edition_bloc.h).
using Edition = EditionBloc;

// ---------------------------------------------------------------------------------------------
// Tables and texts.

std::optional<std::string> colonne(const char* table, const std::string& cle) {
  // Works in both directions: construire passes a code and gets its label, while the validation
  // and ecrire pass the label chosen on screen and get the code back. An empty key is answered
  // without reading the table.
  if (cle.empty()) return std::nullopt;
  char t[256] = {};
  if (Table_Lire(cle.c_str(), cle.size(), 1, table, t, sizeof t) == 0) return std::nullopt;
  return std::string(t);
}

std::string liste_libelles(const char* table, const char* codes) {
  std::string liste;
  std::string c;
  for (const char* p = codes;; ++p) {
    if (*p == '+' || *p == '\0') {
      // A '+' goes before each label but the first. With "00+01", the first separator is met at
      // offset 2, equal to the length of "00", so nothing is added; the end is met at offset 5, so
      // one is. Testing the list alone would lose the separator after an empty first label.
      if (!liste.empty() || p != codes + c.size()) liste += "+";
      // A code without a row still takes its place in the list, as one blank.
      liste += colonne(table, c).value_or(" ");
      c.clear();
      // The end is tested after the label is added, otherwise the last code, which no '+' follows,
      // would be lost.
      if (*p == '\0') break;
    } else {
      c.push_back(*p);
    }
  }
  return liste;
}

const char* table_indicateurs(bool unique) { return unique ? "IndicMUT" : "IndicAMC"; }


std::string rogner_fin(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// AAAAMMJJ of a field's first eight digits; 0 when they are not digits.
int64_t date_champ(const std::string& champ) {
  // A shorter field gives 0 too, and callers take 0 as "no date". The digits alone are checked,
  // not the calendar; what follows the eighth is ignored, so "202603150000" gives 20260315.
  if (champ.size() < 8) return 0;
  int64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    if (champ[i] < '0' || champ[i] > '9') return 0;
    v = v * 10 + (champ[i] - '0');
  }
  return v;
}

// The form the period fields take: 20260315 becomes "202603150000", and no date becomes twelve
// zeros. The buffer holds the 19 digits of the largest value, four zeros and the NUL.
std::string date_douze(int64_t d) {
  if (d <= 0) return std::string(12, '0');
  char t[24];
  std::snprintf(t, sizeof t, "%08lld0000", static_cast<long long>(d));
  return t;
}

int64_t jour_de_travail() {
  return std::atoll(
      thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aujourdhui).c_str());
}

// Empty text passes, so optional fields need no test of their own. Lower case, accents and
// punctuation fail: "AB 12" is accepted, "Ab12" is not.
bool majuscules_chiffres_blancs(std::string_view s) {
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The state of one definition, shared by the opening and the two callbacks.

struct Etat {
  // Not typed by the user: construire computes it from the card. It fills the criterion field in
  // single management and is the second search key of the correspondence table.
  std::string critere_ro;  // régime, fund and centre of the beneficiary (31 characters at most)
  // The values the dialog was confirmed with (the model is cleared when it ends).
  std::string textes[kNombreTextes];
  int32_t cases[kNombreCases] = {};
  int32_t contrat = 0;
  int64_t dates[2] = {};
  // Set by an accepted validation alone, which lets DefinirSupportAMC tell a confirmed dialog from
  // one that was closed.
  bool confirme = false;
};
// The dialog callbacks receive no context pointer, hence one shared object. It serves one
// definition at a time, and DefinirSupportAMC resets it before filling the model.
Etat& etat() {
  static Etat e;
  return e;
}

std::string saisie(int32_t i) {
  char t[1024] = {};
  Dlg_LireSaisie(i, t, sizeof t);
  return t;
}
int32_t cochee(int32_t i) {
  int32_t c = 0;
  Dlg_LireCase(i, &c);
  return c;
}

// The listed controls to redraw, as the negated ids the page expects, within the output.
struct Redessin {
  char* sortie;
  int32_t taille;
  int32_t n = 0;
  void ajouter(int32_t id) {
    id = -id;
    // An id that no longer fits in the output is dropped and not counted, so n, which the change
    // callback returns, matches what was written. A null output gives 0.
    if (sortie == nullptr || (n + 1) * static_cast<int32_t>(sizeof id) > taille) return;
    std::memcpy(sortie + n * sizeof id, &id, sizeof id);
    ++n;
  }
};

// Clears the fields in the model and queues them for redrawing together, so that the page does not
// go on showing the old text.
void vider(Redessin& r, std::initializer_list<int32_t> textes) {
  for (int32_t i : textes) {
    Dlg_Saisie(i, "");
    r.ajouter(kBaseTextes + i);
  }
}

// Type and criterion follow the single-management box: "RO" and the mandatory criterion of the
// beneficiary's régime, else both optional and empty; the indicator list follows it too.
void suivre_gestion(Redessin& r) {
  // Reads the box from the model, so callers must have set both management boxes first.
  const bool unique = cochee(kUnique) != 0;
  // The list and the chosen label change together: a label kept from the other table could not be
  // turned back into a code at validation.
  Dlg_SaisieListe(kIndicateur, liste_libelles(table_indicateurs(unique), unique ? kCodesMUT : kCodesAMC).c_str());
  Dlg_Saisie(kIndicateur, "");
  Dlg_Saisie(kType, unique ? "RO" : "");
  Dlg_SaisieObligatoire(kCritere, unique ? 1 : 0);
  Dlg_Saisie(kCritere, unique ? etat().critere_ro.c_str() : "");
  for (int32_t i : {kIndicateur, kType, kCritere}) r.ajouter(kBaseTextes + i);
}

// Tells a typed number from an entry picked in the list, which carries a label after the number.
// "12345678 Nom" is cut to "12345678" and "12345678-1 Nom" to "12345678-1"; both then switch the
// dialog to single management.
void sur_mutuelle(Redessin& r) {
  std::string m = saisie(kMutuelle);
  // Happens even for a number being typed: values tied to the former mutual must not stay beside
  // the new one.
  if (!m.empty() && cochee(kUnique) != 0) vider(r, {kGaranties, kNumeroAMC, kIndicateur, kAiguillage});
  // Short numbers stop here, which also keeps the read of m[8] inside the text.
  if (m.size() < 9) return;
  if (m[8] == ' ')
    m.resize(8);
  else if (m.size() >= 11 && m[10] == ' ')
    m.resize(10);
  else
    return;
  Dlg_Saisie(kMutuelle, m.c_str());
  r.ajouter(kBaseTextes + kMutuelle);
  // Both boxes are set before suivre_gestion below, which chooses the type, criterion and
  // indicator list from them.
  Dlg_Case(kUnique, 1);
  Dlg_Case(kSeparee, 0);
  r.ajouter(kBaseCases + kUnique);
  r.ajouter(kBaseCases + kSeparee);
  vider(r, {kGaranties, kNumeroAMC, kAdherent, kAiguillage, kRoutage, kHote, kDomaine});
  suivre_gestion(r);
  const int64_t jour = jour_de_travail();
  for (int32_t j = 0; j < 2; ++j) {
    Dlg_Date(j, jour, 1);
    // The ids of the date controls go up by three: 900, then 903.
    r.ajouter(kBaseDates + 3 * j);
  }
}

void sur_case_gestion(int32_t cliquee, Redessin& r) {
  // The other box takes the opposite of the clicked one, so unticking a box ticks its neighbour
  // and one of the two stays chosen.
  Dlg_Case(cliquee == kUnique ? kSeparee : kUnique, cochee(cliquee) != 0 ? 0 : 1);
  r.ajouter(kBaseCases + kUnique);
  r.ajouter(kBaseCases + kSeparee);
  // With suivre_gestion, this leaves two texts untouched, the insured's identifier and the PEC,
  // which both kinds of management accept.
  vider(r, {kNumeroAMC, kAdherent, kMutuelle, kGaranties, kAiguillage, kRoutage, kHote, kDomaine});
  suivre_gestion(r);
}

// ---------------------------------------------------------------------------------------------
// The source of the values.

struct Source {
  std::string fichier;
  // True when the values come from an exchange file instead of the main profile. The card's texts
  // are then not taken over, and a missing Gestion key is an error.
  bool flux = false;
  // The key when present (even empty), else nothing.
  std::optional<std::string> cle(const char* nom, uint32_t taille = 255) const {
    // The default is a text that a normal value does not equal, which is how a missing key is told
    // from an empty one. The difference matters: an empty key blanks the card's value, a missing
    // one keeps it.
    const std::string absent = "\x01";
    std::string v = Ini_LireCle("AMC", nom, absent.c_str(), fichier.c_str(), taille + 1);
    if (v == absent) return std::nullopt;
    return v;
  }
  std::optional<std::string> cle2(const char* nom, const char* accentue) const {
    std::optional<std::string> v = cle(nom);
    // The second name wins when both are present, even if its value is empty.
    if (std::optional<std::string> w = cle(accentue)) v = w;
    return v;
  }
};

Source choisir_source() {
  if ((Mode_KOB & kModeFluxAMC) == 0) {
    // Outside the flux mode a leftover AMC.par is deleted, so that a later command does not take
    // it for its own data.
    if (Chemin_InterfaceExiste("AMC.par")) Ini_Supprimer(Chemin_FichierInterfaceTexte("AMC.par").c_str());
    return {profil(), false};
  }
  // Conversion runs before the search below, so that a .par it leaves is found. The XML is deleted
  // only when the conversion returns nonzero.
  if (Ini_LireOuiNon(Ini_SectionParametres(), "FluxXML", 0, profil()) != 0) {
    for (const char* xml : {"AMC.xml", "OBActes.xml"}) {
      const std::string c = Chemin_FichierInterfaceTexte(xml);
      if (ConvertirXMLEnPar(c.c_str()) != 0) ::unlink(c.c_str());
    }
  }
  // AMC.par comes before OBActes.par when both exist.
  for (const char* par : {"AMC.par", "OBActes.par"})
    if (Chemin_InterfaceExiste(par)) return {Chemin_FichierInterfaceTexte(par), true};
  // The mode was asked for but there is no file: the flag is dropped, and the definition goes on
  // as an ordinary entry from the main profile.
  Mode_KOB &= ~kModeFluxAMC;
  return {profil(), false};
}

// ---------------------------------------------------------------------------------------------
// The card as found at opening.

struct Carte {
  // The groups present before the edits. ecrire relies on these flags to decide what to insert or
  // remove, so they must be taken before it touches the copy.
  bool g107 = false, g108 = false, g109 = false, g111 = false, g112 = false, g114 = false;
  bool periode109 = false;
  bool reconnu = false;
  std::string situation;
  // The end date the dialog showed once opened; ecrire compares it with the confirmed one to see
  // whether the period was altered.
  int64_t fin_ouverture = 0;
};

std::string critere_ro(const Edition& e) {
  // Returns exactly n characters, cut or padded on the left with zeros, which is why caisse[2] can
  // be read below without a length test. Fields "1", "75" and "12" give "01", "075" and "0012", so
  // the criterion is "010750012".
  auto zeros = [](std::string v, std::size_t n) {
    if (v.size() > n) v = v.substr(0, n);
    return std::string(n - v.size(), '0') + v;
  };
  const std::string regime = zeros(e.champ(kGroupeBeneficiaire, 10), 2);
  std::string caisse = zeros(e.champ(kGroupeBeneficiaire, 11), 3);
  const std::string centre = zeros(e.champ(kGroupeBeneficiaire, 12), 4);
  // For régime 02, a fund ending in 5 is looked up as the one ending in 1: "755" becomes "751".
  if (regime == "02" && caisse[2] == '5') caisse[2] = '1';
  return (regime + caisse + centre).substr(0, 31);
}

// Follows the dialog's convention for checks: 0 accepts, 1 refuses. "07" gives 7, while "", "100"
// and "7a" are refused. The limit of nine characters keeps the sum far from overflow. The
// validation later refuses 90 to 99 as well.
int32_t controle_contrat(char* texte, void* valeur) {
  if (texte == nullptr) return 1;
  const std::string_view t(texte);
  if (t.empty() || t.size() > 9) return 1;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 1;
    v = v * 10 + (c - '0');
  }
  if (v > 99) return 1;
  if (valeur != nullptr) *static_cast<int32_t*>(valeur) = static_cast<int32_t>(v);
  return 0;
}

void libelle(int32_t i, const char* t, int32_t x, int32_t y, int32_t l) {
  Dlg_Texte(i, t);
  Dlg_TextePosition(i, x, y, l, 12);
}

void champ(int32_t i, const std::string& valeur, int32_t y, int32_t maximum, int32_t largeur = 124,
           int32_t hauteur = 12) {
  Dlg_Saisie(i, valeur.c_str());
  Dlg_SaisiePosition(i, 100, y, largeur, hauteur, i + 4);
  Dlg_SaisieObligatoire(i, 0);
  // A maximum of 0 means that no limit is set.
  if (maximum > 0) Dlg_SaisieLongueurMax(i, maximum);
}

// The dialog laid out with its first values; the management boxes' validity tells whether it
// may be shown.
void construire(int64_t fenetre, const Source& s, const Edition& e, const Carte& c) {
  // The model is emptied and its controls are declared with their counts and base ids before
  // values or positions are given to them.
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(240, 281);
  Dlg_Textes(16);
  Dlg_Saisies(kNombreTextes, kBaseTextes);
  Dlg_Cases(kNombreCases, kBaseCases);
  Dlg_Entiers(1, kBaseEntiers);
  Dlg_Dates(2, kBaseDates);
  Dlg_Boutons(2, 950);
  Dlg_SurChangement(SupportAMC_SurChangement);
  Dlg_SurValidation(SupportAMC_SurValidation);

  // Boxes: the card, then [AMC] Gestion.
  Dlg_CasePosition(kUnique, " Gestion unique", 10, 8, 74, 12, 1);
  Dlg_CasePosition(kSeparee, " Gestion séparée"_w1252.c_str(), 100, 8, 74, 12, 2);
  Dlg_CasePosition(kAttestation, " Attestation présentée"_w1252.c_str(), 10, 22, 84, 12, 3);
  Dlg_CasePosition(kRefusAMO, " Refus AMO", 170, 148, 54, 12, 12);
  // First answer, from the groups on the card; the Gestion key below can replace it.
  Dlg_Case(kUnique, c.g107 ? 1 : 0);
  Dlg_Case(kSeparee, c.g109 ? 1 : 0);
  Dlg_Case(kRefusAMO, 0);
  if (std::optional<std::string> g = s.cle("Gestion")) {
    std::string v = *g;
    // The three full words are reduced to their first letter before the strict test, so they pass
    // it. Other texts of several letters are refused when Syntaxe_stricte is on, its default; when
    // it is off, their first letter decides.
    if (v == "Unique" || v == "Séparée"_w1252.c_str() || v == "Separee") v = v.substr(0, 1);
    const bool stricte = Ini_LireOuiNon(Ini_SectionParametres(), "Syntaxe_stricte", 1, profil()) != 0;
    if ((s.flux && v.empty()) || (stricte && v.size() > 1)) {
      // Marking the boxes invalid has a wider effect: DefinirSupportAMC then does not show the
      // dialog and reports the error instead.
      Dlg_CaseValide(kUnique, 0);
      Dlg_CaseValide(kSeparee, 0);
    } else if (!v.empty()) {
      const char l = static_cast<char>(v[0] >= 'a' && v[0] <= 'z' ? v[0] - 32 : v[0]);
      if (l == 'U' || l == 'S') {
        Dlg_Case(kUnique, l == 'U');
        Dlg_Case(kSeparee, l == 'S');
      } else {
        Dlg_CaseValide(kUnique, 0);
        Dlg_CaseValide(kSeparee, 0);
      }
    }
  } else if (s.flux) {
    Dlg_CaseValide(kUnique, 0);
    Dlg_CaseValide(kSeparee, 0);
  }
  // Ticked unless the Attestation key says otherwise.
  Dlg_Case(kAttestation, 1);
  if (std::optional<std::string> a = s.cle("Attestation")) Dlg_CocherON(kAttestation, a->c_str());

  // Read back from the model, since the key may have changed the choice. The card's values are
  // used below only if the card holds the management finally chosen.
  const bool unique = cochee(kUnique) != 0;
  const bool separee = cochee(kSeparee) != 0;
  std::string t[kNombreTextes];
  int64_t debut = 0, fin = 0;
  const std::string service = e.champ(kGroupeBeneficiaire, 15);
  const bool par_service = service == "1" || service == "2" || service == "3" || service == "10";
  auto periode_service = [&] {
    debut = date_champ(e.champ(kGroupeBeneficiaire, 16));
    fin = date_champ(e.champ(kGroupeBeneficiaire, 17));
  };
  // For a flux, the card's texts are left out, and only its period may serve as a fallback.
  if (!s.flux && unique && c.g107) {
    t[kMutuelle] = e.champ(kGroupeMutuelle, 1);
    t[kGaranties] = e.champ(kGroupeMutuelle, 2);
    // Field 5 counts as an AMC number only when field 4 starts with '7', the mark ecrire sets when
    // it stores one.
    if (!e.champ(kGroupeMutuelle, 4).empty() && e.champ(kGroupeMutuelle, 4)[0] == '7')
      t[kNumeroAMC] = e.champ(kGroupeMutuelle, 5).substr(0, 10);
    if (c.g112) t[kAdherent] = e.champ(kGroupeAttestation, 7);
    t[kIndicateur] = e.champ(kGroupeMutuelle, 3);
    // The table's codes have two characters, so "1" on the card is looked up as "01".
    if (t[kIndicateur].size() == 1) t[kIndicateur] = "0" + t[kIndicateur];
    t[kAiguillage] = e.champ(kGroupeMutuelle, 6);
    if (par_service) {
      periode_service();
    } else if (c.g108) {
      debut = date_champ(e.champ(kGroupePeriode, 1));
      fin = date_champ(e.champ(kGroupePeriode, 2));
    }
  } else if (!s.flux && separee && c.g109) {
    t[kNumeroAMC] = e.champ(kGroupeAMC, 1);
    t[kAdherent] = e.champ(kGroupeAMC, 3);
    if (c.g112) t[kIdAssure] = e.champ(kGroupeAttestation, 4);
    t[kIndicateur] = e.champ(kGroupeAMC, 4);
    debut = date_champ(e.champ(kGroupeAMC, 5));
    fin = date_champ(e.champ(kGroupeAMC, 6));
    t[kRoutage] = e.champ(kGroupeAMC, 7);
    t[kHote] = e.champ(kGroupeAMC, 8);
    t[kDomaine] = e.champ(kGroupeAMC, 9);
    t[kAiguillage] = e.champ(kGroupeAMC, 10);
  } else if (par_service) {
    // Reached by a flux, or when the card does not hold the chosen management: the texts stay
    // empty, but the period is taken over.
    periode_service();
  } else if (unique && c.g107 && c.g108) {
    debut = date_champ(e.champ(kGroupePeriode, 1));
    fin = date_champ(e.champ(kGroupePeriode, 2));
  }
  // Type and criterion from the convention data 109.2.
  if (unique) t[kType] = "RO";
  if (separee) {
    const std::string d = e.champ(kGroupeAMC, 2);
    // The first character gives the layout. "1SP123" is a type on two characters, SP, and a
    // criterion on three, 123; "2ABCD123" is a type on four, ABCD, and a criterion of up to
    // twelve. donnees_convention builds this field.
    if (!d.empty() && d[0] == '2') {
      t[kType] = rogner_fin(d.substr(1, 4));
      t[kCritere] = d.size() > 5 ? d.substr(5, 12) : "";
    } else if (!d.empty() && d[0] == '1') {
      t[kType] = rogner_fin(d.substr(1, 2));
      t[kCritere] = d.size() > 3 ? d.substr(3, 3) : "";
    }
  }
  // From here on the [AMC] keys replace what the card gave, whatever the source.
  if (auto v = s.cle("Type_convention")) t[kType] = *v;
  if (auto v = s.cle2("Critere_secondaire", "Critère_secondaire"_w1252.c_str())) t[kCritere] = *v;
  if (unique) t[kCritere].clear();
  // Must be set before the change of the mutual number is notified at the end, because that
  // handler may copy it into the criterion field.
  etat().critere_ro = critere_ro(e);
  if (auto v = s.cle("Mutuelle")) t[kMutuelle] = *v;
  if (auto v = s.cle("Garanties_effectives")) t[kGaranties] = *v;
  if (auto v = s.cle("Organisme")) t[kNumeroAMC] = *v;
  if (auto v = s.cle2("Adherent", "Adhérent"_w1252.c_str())) t[kAdherent] = *v;
  if (auto v = s.cle2("Idassure", "Idassuré"_w1252.c_str())) t[kIdAssure] = *v;
  if (auto v = s.cle("PEC")) t[kPEC] = *v;
  if (auto v = s.cle("Traitement")) t[kIndicateur] = *v;
  if (auto v = s.cle("Aiguillage_ZUV")) t[kAiguillage] = *v;
  if (auto v = s.cle("Routage")) t[kRoutage] = *v;
  if (auto v = s.cle2("Identifiant_hote", "Hote")) t[kHote] = *v;
  if (auto v = s.cle("Domaine")) t[kDomaine] = *v;
  // Routing code, host and domain go together: if one of them is missing, the other two are
  // dropped.
  if (t[kRoutage].empty() || t[kHote].empty() || t[kDomaine].empty())
    t[kRoutage].clear(), t[kHote].clear(), t[kDomaine].clear();

  const std::string labels[] = {
      "Type de convention", "Critère secondaire"_w1252.c_str(), "Numéro mutuelle"_w1252.c_str(),
      "Garanties mutuelle", "Numéro AMC"_w1252.c_str(), "Numéro d'adhérent AMC"_w1252.c_str(),
      "Identifiant de l'assuré AMC"_w1252.c_str(), "Type de contrat", "Prise en charge AMC",
      "Indicateur de traitement", "Aiguillage ZUV", "Code de routage flux AMC",
      "Identifiant d'hote", "Nom de domaine AMC"};
  // One height for each label, in the same order. From index 7 on, labels and text fields no
  // longer share an index, since "Type de contrat" belongs to the integer field; inserting a label
  // means moving the fields placed below too.
  const int32_t ys[] = {36, 50, 64, 78, 92, 106, 120, 134, 148, 161, 176, 190, 204, 218};
  for (int32_t i = 0; i < 14; ++i) libelle(i, labels[i].c_str(), 10, ys[i], 84);
  libelle(14, "Date début période"_w1252.c_str(), 10, 232, 70);
  libelle(15, "Date fin période"_w1252.c_str(), 10, 246, 70);

  char bloc_mut[1024] = {};
  const bool liste_mut = Table_LireBloc("MutStd", bloc_mut, sizeof bloc_mut) != 0;
  champ(kType, t[kType], 36, 2);
  champ(kCritere, t[kCritere], 50, 0);
  // When the table MutStd can be read, the field becomes a list without a length limit, as its
  // entries are longer than a number; sur_mutuelle cuts the chosen one. Otherwise eight characters
  // are allowed.
  champ(kMutuelle, t[kMutuelle], 64, liste_mut ? 0 : 8, 124, liste_mut ? 36 : 12);
  if (liste_mut) Dlg_SaisieListe(kMutuelle, bloc_mut);
  champ(kGaranties, t[kGaranties], 78, 8);
  champ(kNumeroAMC, t[kNumeroAMC], 92, 0);
  champ(kAdherent, t[kAdherent], 106, 8);
  champ(kIdAssure, t[kIdAssure], 120, 15);
  const std::string contrat = s.cle("Type_contrat").value_or("0");
  int32_t valeur_contrat = 0;
  // A copy, because the check takes a writable pointer.
  std::string tc = contrat;
  if (controle_contrat(tc.data(), &valeur_contrat) == 0) {
    Dlg_Entier(0, valeur_contrat, 0);
  } else {
    // A bad value shows 0 but is marked invalid, so that a definition without a dialog reports it
    // instead of storing 0.
    Dlg_Entier(0, 0, 0);
    Dlg_EntierValide(0, 0);
  }
  Dlg_EntierControle(0, controle_contrat);
  Dlg_EntierPosition(0, 100, 134, 14, 12, 11);
  champ(kPEC, t[kPEC], 148, 16, 62);
  const char* table = table_indicateurs(unique || !separee ? unique : false);
  if (unique || separee) {
    std::optional<std::string> l = colonne(table, t[kIndicateur]);
    // An unknown code is not shown as blank, which would pass as "no indicator": the validation
    // gets a text to look up and refuse.
    champ(kIndicateur, t[kIndicateur].empty() ? "" : l.value_or("Indicateur en erreur"), 161, 0, 124, 120);
    Dlg_SaisieListe(kIndicateur, liste_libelles(table, unique ? kCodesMUT : kCodesAMC).c_str());
  } else {
    champ(kIndicateur, "", 161, 0, 124, 120);
  }
  champ(kAiguillage, t[kAiguillage], 176, 1);
  champ(kRoutage, t[kRoutage], 190, 2);
  champ(kHote, t[kHote], 204, 3);
  champ(kDomaine, t[kDomaine], 218, 20);

  // Dates: [AMC] Date1 and Date2, else the card's period.
  int64_t dates[2] = {debut, fin};
  bool lisibles[2] = {true, true};
  const char* cles[2] = {"Date1", "Date2"};
  for (int32_t j = 0; j < 2; ++j) {
    char t2[16] = {};
    // Without a date under this key, the card's period stands.
    if (Ini_LireDate("AMC", cles[j], "", t2, sizeof t2, s.fichier.c_str()) == 0) continue;
    char a[24] = {};
    DateVersAAAAMMJJHHMM(t2, a);
    dates[j] = date_champ(a);
    // A date that was given but cannot be read marks the field invalid; it does not fall back on
    // the card's period.
    lisibles[j] = dates[j] != 0;
  }
  // Optional first: making a field optional marks it unfilled, which would exempt a date given
  // by the flux (30 February) from the calendar check.
  for (int32_t j = 0; j < 2; ++j) {
    Dlg_DateObligatoire(j, 0);
    if (lisibles[j] && dates[j] != 0) Dlg_Date(j, dates[j], 1);
    Dlg_DateControle(j, Dlg_ControleDateCalendrier);
    Dlg_DatePosition(j, 100, j == 0 ? 232 : 246, 70, 12, 17 + j);
    if (!lisibles[j]) Dlg_DateValide(j, 0);
  }
  // The mutual number runs its change once, as if just typed.
  Dlg_NotifierSaisie(kMutuelle);
}

// The message of the first field the model marks not valid, in the order of the hidden check.
std::pair<std::string, std::string> premier_invalide() {
  const std::string amc = "Champ de donnée AMC invalide"_w1252.c_str();
  struct Champ {
    char sorte;
    int32_t i;
    const char* message;
  };
  const Champ ordre[] = {
      {'C', kUnique, "Gestion"}, {'C', kSeparee, "Gestion"}, {'C', kAttestation, "Attestation"},
      {'T', kType, "Type convention"}, {'T', kCritere, "Critère secondaire"_w1252.c_str()},
      {'T', kMutuelle, "Numéro de mutuelle"_w1252.c_str()}, {'T', kGaranties, "Garanties effectives"},
      {'T', kNumeroAMC, "Organisme"}, {'T', kAdherent, "Adhérent"_w1252.c_str()},
      {'T', kIdAssure, "Idassuré"_w1252.c_str()},
      {'I', 0, "Type contrat"}, {'T', kPEC, "PEC"}, {'T', kIndicateur, "Traitement"},
      {'T', kAiguillage, "Aiguillage ZUV"}, {'T', kRoutage, "Routage"}, {'T', kHote, "Hote"},
      {'T', kDomaine, "Domaine"}, {'D', 0, "Date1"}, {'D', 1, "Date2"}};
  // The order of the table decides: the first control marked invalid gives the message, and the
  // later ones are not reported.
  for (const Champ& c : ordre) {
    const int32_t valide = c.sorte == 'T'   ? Dlg_EstSaisieValide(c.i)
                           : c.sorte == 'I' ? Dlg_EstEntierValide(c.i)
                           : c.sorte == 'D' ? Dlg_EstDateValide(c.i)
                                            : Dlg_EstCaseValide(c.i);
    if (valide != 0) continue;
    const std::string m = std::string("Erreur de saisie ") + c.message;
    return {m, c.sorte == 'I' ? std::string("Champ de donnée actes invalide"_w1252.c_str()) : amc};
  }
  // Reached when the model as a whole is not valid although none of the listed controls is marked.
  return {"Erreur de saisie", amc};
}

// The convention data 109.2 from the type and the criterion.
std::string donnees_convention(const std::string& type, const std::string& critere) {
  if (type.empty() && critere.empty()) return {};
  // Two blanks stand in for a missing type, so that the criterion keeps its position: "123" alone
  // gives "1  123", and with the type SP it gives "1SP123". Both empty leave the field empty.
  const std::string t = type.empty() ? std::string("  ") : type;
  return (type.size() >= 3 ? "2" : "1") + t + critere;
}

std::string deux_chiffres(int32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d", v);
  return t;
}

// The confirmed values written into the beneficiary's groups of the copy.
void ecrire(Edition& e, const Carte& c, const Source& s) {
  // Groups are removed and inserted first, fields are written next, and the flux's own values come
  // last so that they win. Comparisons with the card's values must stay ahead of the write to the
  // same field, or they would find no difference.
  const Etat& v = etat();
  const std::string* t = v.textes;
  // Becomes true when the mutual or the insurer's number differs from the card's; this later
  // decides fields 112.1 and 112.2.
  bool change = false;
  const std::string kind = v.cases[kAttestation] != 0 ? "2" : "0";
  if (v.cases[kUnique] != 0) {
    if (c.g109) e.supprimer(kGroupeAMC);
    if (c.g111) e.supprimer(kGroupeFormules);
    if (!c.g107) {
      e.inserer(kGroupeMutuelle, 6);
      e.inserer(kGroupePeriode, 2);
    } else if (!c.g108) {
      e.inserer(kGroupePeriode, 2);
    }
    if (!c.g112) e.inserer(kGroupeAttestation, 7);
    if (!c.g114) e.inserer(kGroupeAccord, 2);
    e.ecrire(kGroupeAttestation, 1, kind);
    e.ecrire(kGroupeAttestation, 3, c.situation);
    std::string m = Chaine_FiltreeMajuscules(t[kMutuelle]);
    // Field 112.6 has three sources, in this order. A suffix as in "12345678-1" gives "1"; else
    // the key Identifiant_AMC is used if it is filled; else a number of nine characters or more is
    // stored whole. The first and last also cut the mutual to eight characters.
    if (m.size() == 10 && (m[8] == ' ' || m[8] == '-')) {
      e.ecrire(kGroupeAttestation, 6, m.substr(9, 1));
      m.resize(8);
    } else if (auto id = s.cle("Identifiant_AMC"); id && !id->empty()) {
      e.ecrire(kGroupeAttestation, 6, *id);
    } else if (m.size() >= 9) {
      e.ecrire(kGroupeAttestation, 6, m);
      m.resize(8);
    }
    const std::string ancien = c.g107 ? e.champ(kGroupeMutuelle, 1) : std::string();
    if (m != ancien) {
      change = true;
      // Situation "1" gives "C" whatever the old number; otherwise "M" replaces a number the card
      // had and "A" marks a first one.
      e.ecrire(kGroupeAttestation, 2, c.situation == "1" ? "C" : !ancien.empty() ? "M" : "A");
    }
    e.ecrire(kGroupeMutuelle, 1, m);
    e.ecrire(kGroupeMutuelle, 2, t[kGaranties].empty() ? std::string("OOOOOONN") : t[kGaranties]);
    e.ecrire(kGroupeAccord, 1, t[kPEC]);
    e.ecrire(kGroupeAccord, 2, v.cases[kRefusAMO] != 0 ? "D" : "");
    // The text held is the label from the list, so it goes back through the table to become a
    // code; an empty one stores an empty field.
    e.ecrire(kGroupeMutuelle, 3, colonne("IndicMUT", t[kIndicateur]).value_or(""));
    if (t[kNumeroAMC] != e.champ(kGroupeMutuelle, 5)) change = true;
    if (!t[kNumeroAMC].empty()) e.ecrire(kGroupeMutuelle, 4, "7");
    e.ecrire(kGroupeMutuelle, 5, t[kNumeroAMC]);
    e.ecrire(kGroupeAttestation, 7, t[kAdherent]);
    e.ecrire(kGroupeAttestation, 4, t[kIdAssure]);
    if (v.contrat > 0) e.ecrire(kGroupeAttestation, 5, deux_chiffres(v.contrat));
    e.ecrire(kGroupeMutuelle, 6, t[kAiguillage]);
    e.ecrire(kGroupePeriode, 1, date_douze(v.dates[0]));
    // Read back because the mutual test above may just have written it: a new or changed mutual
    // outranks a changed end date, while "C" gives way to "D".
    const std::string lettre = e.champ(kGroupeAttestation, 2);
    if (v.dates[1] != c.fin_ouverture && lettre != "A" && lettre != "M")
      e.ecrire(kGroupeAttestation, 2, "D");
    e.ecrire(kGroupePeriode, 2, date_douze(v.dates[1]));
  } else {
    if (c.g107) {
      e.supprimer(kGroupeMutuelle);
      // The period groups go with the mutual's group, since separate management writes its dates
      // in 109.5 and 109.6.
      for (int k = 0; k < 3; ++k) e.supprimer(kGroupePeriode);
    }
    if (c.g111) {
      e.supprimer(kGroupeFormules);
      change = true;
      if (TypeFichiersDRE() == 0) {
        // The loss of the card's formulas is reported in both cases, but without a display when a
        // host drives the command, as nobody may be there to answer.
        const bool afficher = !((Mode_KOB & kModeFluxAMC) != 0 && szParam_KOB[0] == 'H');
        ErreursKOB_CapturerSignalement(
            0, "La prise en compte de ce support efface les données AMC de la carte (zone RUF)"_w1252.c_str(),
            "Avertissement dans la constitution d'un flux AMC", 0, afficher ? 1 : 0);
      }
    }
    if (!c.g109) e.inserer(kGroupeAMC, 12);
    if (!c.g112) e.inserer(kGroupeAttestation, 6);
    if (!c.g114) e.inserer(kGroupeAccord, 2);
    e.ecrire(kGroupeAttestation, 1, kind);
    e.ecrire(kGroupeAttestation, 3, c.situation);
    std::string n = t[kNumeroAMC];
    // Leading blanks and question marks are removed: " ?123" becomes "123", and a text made of
    // nothing else becomes empty.
    n.erase(0, n.find_first_not_of(" ?") == std::string::npos ? n.size() : n.find_first_not_of(" ?"));
    n = Chaine_FiltreeMajuscules(n);
    if (n != e.champ(kGroupeAMC, 1)) change = true;
    e.ecrire(kGroupeAMC, 1, n);
    e.ecrire(kGroupeAMC, 2, donnees_convention(Chaine_FiltreeMajuscules(t[kType]), Chaine_FiltreeMajuscules(t[kCritere])));
    if (t[kAdherent] != e.champ(kGroupeAMC, 3)) change = true;
    e.ecrire(kGroupeAMC, 3, t[kAdherent]);
    e.ecrire(kGroupeAttestation, 4, t[kIdAssure]);
    if (v.contrat > 0) e.ecrire(kGroupeAttestation, 5, deux_chiffres(v.contrat));
    e.ecrire(kGroupeAccord, 1, t[kPEC]);
    e.ecrire(kGroupeAccord, 2, v.cases[kRefusAMO] != 0 ? "D" : "");
    e.ecrire(kGroupeAMC, 4, colonne("IndicAMC", t[kIndicateur]).value_or(""));
    e.ecrire(kGroupeAMC, 7, t[kRoutage]);
    e.ecrire(kGroupeAMC, 8, t[kHote]);
    e.ecrire(kGroupeAMC, 9, Chaine_FiltreeMajuscules(t[kDomaine], true));
    e.ecrire(kGroupeAMC, 10, t[kAiguillage]);
    e.ecrire(kGroupeAMC, 5, date_douze(v.dates[0]));
    // More restrictive than in single management: the end date counts as the change only if the
    // insurer and member are the same and periode109 is not set.
    if (!change && !c.periode109 && v.dates[1] != c.fin_ouverture)
      e.ecrire(kGroupeAttestation, 2, "D");
    e.ecrire(kGroupeAMC, 6, date_douze(v.dates[1]));
  }
  // A recognised card gets "4" only while its insurer is unchanged; otherwise the kind taken from
  // the attestation box stays.
  if (c.reconnu && !change) {
    const std::string k = e.champ(kGroupeAttestation, 1);
    if (k != "5" && k != "6") e.ecrire(kGroupeAttestation, 1, "4");
  }
  if (s.flux) {
    // The file's own nature replaces the kind chosen above, and the stored rights state, read
    // next, replaces both.
    if (auto n = s.cle("Nature_support"); n && !n->empty())
      e.ecrire(kGroupeAttestation, 1, n->substr(0, 1));
    // The flux's stored online-rights state of the insurer, '2' when not of today.
    if (char etat[16]; ADR_LireEtatAMC(etat, sizeof etat, s.fichier.c_str()) != 0)
      e.ecrire(kGroupeAttestation, 1, std::string(etat, 1));
    if (auto f = s.cle("Formules_ZUV", 511); f && !f->empty()) {
      if (!c.g111 || v.cases[kUnique] == 0 ? !e.existe(kGroupeFormules) : false)
        e.inserer(kGroupeFormules, 1);
      e.ecrire(kGroupeFormules, 1, *f);
    }
  }
}

// DefinirSupportAMC leaves through here on success and on failure, so AMC.par serves a single
// definition. Keys of the source must therefore be read before this call.
int32_t finir(int32_t resultat) {
  if (Chemin_InterfaceExiste("AMC.par")) Ini_Supprimer(Chemin_FichierInterfaceTexte("AMC.par").c_str());
  return resultat;
}

}  // namespace

int32_t SupportAMC_SurChangement(int32_t controle, int32_t, int32_t t_base, char**, int32_t,
                                 int32_t, int32_t b_base, int32_t*, int32_t, int32_t, int32_t,
                                 int32_t*, int32_t, int32_t, int32_t, double*, int32_t, int32_t,
                                 int32_t, int64_t*, int32_t, char* sortie, int32_t taille_sortie) {
  // The return value is the number of ids placed in the output, and 0 when the change calls for
  // nothing.
  Redessin r{sortie, taille_sortie};
  if (controle == t_base + kMutuelle) {
    sur_mutuelle(r);
  } else if (controle == t_base + kNumeroAMC) {
    // An insurer number typed in separate management starts a new entry, so the other texts are
    // emptied except the PEC. An emptied number, or one in single management, changes nothing.
    if (saisie(kNumeroAMC).empty() || cochee(kSeparee) == 0) return 0;
    for (int32_t i = 0; i < kNombreTextes; ++i)
      if (i != kNumeroAMC && i != kPEC) vider(r, {i});
  } else if (controle == b_base + kUnique || controle == b_base + kSeparee) {
    sur_case_gestion(controle - b_base, r);
  } else {
    return 0;
  }
  Dlg_SignalerModification(1);
  return r.n;
}

int32_t SupportAMC_SurValidation(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                 int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                 int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                 int32_t i_nombre, int32_t, double*, int32_t, int32_t d_declare,
                                 int64_t* d_valeurs, int32_t d_nombre) {
  // The checks run to the end instead of stopping at the first failure, so one attempt can give
  // several messages. Returning 0 refuses the entry and leaves the state as it was; 1 means that
  // the values have been copied into it.
  Etat& v = etat();
  auto t = [&](int32_t i) -> std::string {
    // An undeclared, null or too short array reads as empty text, so the checks below need no test
    // on pointers.
    return t_declare != 0 && t_valeurs != nullptr && i < t_nombre && t_valeurs[i] != nullptr
               ? std::string(t_valeurs[i])
               : std::string();
  };
  auto b = [&](int32_t i) {
    return b_declare != 0 && b_valeurs != nullptr && i < b_nombre ? b_valeurs[i] : 0;
  };
  const bool unique = b(kUnique) != 0;
  const bool separee = b(kSeparee) != 0;
  const int32_t contrat = i_declare != 0 && i_valeurs != nullptr && i_nombre > 0 ? i_valeurs[0] : 0;
  const std::string erreur = "Erreur de saisie AMC";
  bool accepte = true;
  auto refuser = [&](const std::string& message, const std::string& titre) {
    Dlg_MessageRefus(fenetre, message.c_str(), titre.c_str(), kDrapeauErreur);
    accepte = false;
  };
  auto boite = [&](const std::string& message) {
    KOB_Err_Message(fenetre, message.c_str(), erreur.c_str(), kDrapeauErreur);
    accepte = false;
  };
  if (t(kType) == "RO" && separee)
    refuser("Type de convention RO en gestion séparée incorrect"_w1252.c_str(),
            "Définition du type de convention"_w1252.c_str());
  const std::string z = t(kAiguillage);
  if (!z.empty() && z != "4" && z != "8" && z != "M" && z != "R")
    refuser("Erreur : code aiguillage ZUV différent de 4, 8, M ou R"_w1252.c_str(),
            "Définition du code aiguillage ZUV"_w1252.c_str());
  const std::string m = t(kMutuelle);
  if (m.empty() && unique) refuser("Champ Numéro de mutuelle non valorisé en gestion unique"_w1252.c_str(), erreur);
  if (!m.empty() && separee)
    refuser("Champ Nunéro de mutuelle valorisé à tort en gestion séparée"_w1252.c_str(), erreur);
  if (!m.empty()) {
    // Two forms are recognised, "12345678" and "12345678-1" (or a blank for the dash). The digit
    // test starts only from eight characters, so the loop stays inside the text.
    const bool forme = m.size() == 8 || (m.size() == 10 && (m[8] == ' ' || m[8] == '-'));
    bool chiffres = m.size() >= 8;
    for (std::size_t k = 0; chiffres && k < 8; ++k) chiffres = m[k] >= '0' && m[k] <= '9';
    // Shown, but this check alone refuses nothing.
    if (!forme || !chiffres)
      KOB_Err_Message(fenetre, "Erreur de saisie Numéro de mutuelle (8 chiffres requis)"_w1252.c_str(),
                      erreur.c_str(), kDrapeauErreur);
  }
  const std::string n = t(kNumeroAMC);
  if (n.empty() && separee) refuser("Champ Numéro AMC non valorisé en gestion séparée"_w1252.c_str(), erreur);
  if (!majuscules_chiffres_blancs(n)) boite("Erreur de saisie Numéro AMC - caractères illicites "_w1252.c_str());
  const std::string g = t(kGaranties);
  if (!g.empty() && separee) refuser("Champ Garanties valorisé à tort en gestion séparée"_w1252.c_str(), erreur);
  if (!g.empty() && g.size() != 8) refuser("Champ Garanties incorrect", erreur);
  if (!majuscules_chiffres_blancs(t(kIdAssure)))
    boite("Erreur de saisie Numéro id. de l'assuré AMC - caractères illicites "_w1252.c_str());
  if (!majuscules_chiffres_blancs(t(kPEC))) boite("Erreur de saisie PEC - caractères illicites "_w1252.c_str());
  if (!t(kIndicateur).empty()) {
    const std::optional<std::string> code = colonne(table_indicateurs(unique), t(kIndicateur));
    // The field holds a label; it is valid if the table turns it into a code of two characters.
    if (!code || code->size() != 2) refuser("Champ Indicateur de traitement invalide", erreur);
  }
  if (unique) {
    if (!t(kRoutage).empty()) refuser("Champ Routage valorisé à tort en gestion unique"_w1252.c_str(), erreur);
    if (!t(kHote).empty())
      refuser("Champ Identifiant d'hôte valorisé à tort en gestion unique"_w1252.c_str(), erreur);
    if (!t(kDomaine).empty()) refuser("Champ Domaine valorisé à tort en gestion unique"_w1252.c_str(), erreur);
  }
  if (!majuscules_chiffres_blancs(t(kRoutage))) boite("Erreur de saisie Routage - caractères illicites "_w1252.c_str());
  if (!majuscules_chiffres_blancs(t(kHote)))
    boite("Erreur de saisie Identifiant d'hôte - caractères illicites "_w1252.c_str());
  if (!unique && !separee)
    refuser("Erreur : aucun mode de gestion AMC sélectionné"_w1252.c_str(),
            "Définition du mode de gestion"_w1252.c_str());
  if (contrat >= 90 && contrat <= 99) refuser("Le type de contrat est incorrect", erreur);

  std::string numero = n;
  // The search completes an entry where no separate insurer number was given, that is, where it is
  // empty or repeats the mutual. A different number typed by the user is kept, and three mutual
  // numbers are left out.
  if (accepte && unique && m.size() == 8 && m != "99999997" && m != "88888888" && m != "55555551" &&
      (n.empty() || n == m)) {
    Trace_Ecrire("\n");
    Trace_Ecrire(("\nN° AMC = "_w1252.c_str() + n).c_str());
    Trace_Ecrire(("\nMUTNUM = " + m).c_str());
    Trace_Ecrire("\nRecherche en table de correspondance : ");
    // The table is the practitioner's own, "<id>_Correspond", or the common "Correspond" when the
    // identifier is empty, when it holds a slash, a backslash or a dot, or when Cabinet_groupe is
    // set.
    const std::string nom = [] {
      const std::string id = Ini_LireCle("PS", "Identifiant", "", profil(), 64);
      if (id.empty() || id.find_first_of("/\\.") != std::string::npos ||
          Ini_LireOuiNon(Ini_SectionParametres(), "Cabinet_groupe", 0, profil()) != 0)
        return std::string("Correspond");
      return id + "_Correspond";
    }();
    // Two parallel lists, ended by a null pointer and by -1: column 0 must match the mutual and
    // column 1 the beneficiary's criterion. A new criterion has to be added to both.
    const char* valeurs[] = {m.c_str(), v.critere_ro.c_str(), nullptr};
    const int32_t colonnes[] = {0, 1, -1};
    for (int k = 0; k < 2; ++k) Trace_Ecrire((std::string("\n->") + valeurs[k]).c_str());
    char ligne[512] = {};
    if (Table_ChercherCriteres(valeurs, colonnes, nom.c_str(), ligne, sizeof ligne) == 0) {
      Trace_Ecrire("\nPas d'occurence en table de correspondance");
    } else {
      char col2[64] = {};
      Table_Lire(m.c_str(), m.size(), 2, nom.c_str(), col2, sizeof col2);
      const std::string trouve = std::string(col2).substr(0, 10);
      // "Néant" in the table means that there is no number to take: the one typed is kept, as when
      // no row is found.
      if (trouve != "Néant"_w1252.c_str()) {
        Trace_Ecrire(("\nN° AMC en table de correspondance = "_w1252.c_str() + trouve).c_str());
        numero = trouve;
      }
    }
  }
  if (!accepte) return 0;
  for (int32_t i = 0; i < kNombreTextes; ++i) v.textes[i] = t(i);
  // After the loop, which has just stored the number as typed; the one found in the table replaces
  // it.
  v.textes[kNumeroAMC] = numero;
  for (int32_t i = 0; i < kNombreCases; ++i) v.cases[i] = b(i);
  v.contrat = contrat;
  for (int32_t j = 0; j < 2; ++j)
    v.dates[j] = d_declare != 0 && d_valeurs != nullptr && j < d_nombre ? d_valeurs[j] : 0;
  v.confirme = true;
  return 1;
}

int32_t DefinirSupportAMC(int64_t fenetre, uint8_t* zone, uint64_t capacite, uint64_t* utilise) {
  // The used size must not exceed the capacity: the copy below takes the full capacity, and the
  // edits work within it.
  if (zone == nullptr || utilise == nullptr || *utilise > capacite) return finir(0);
  const Source s = choisir_source();
  const int32_t rang = static_cast<int32_t>(
      GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, profil()));
  // Edits go to a copy, so each failure below leaves the caller's zone and size as they were.
  Edition e{rang, std::vector<uint8_t>(zone, zone + capacite), *utilise};
  Carte c;
  c.g107 = e.existe(kGroupeMutuelle);
  c.g108 = e.existe(kGroupePeriode);
  c.g109 = e.existe(kGroupeAMC);
  c.g111 = e.existe(kGroupeFormules);
  c.g112 = e.existe(kGroupeAttestation);
  c.g114 = e.existe(kGroupeAccord);
  c.periode109 = Beneficiaire_PeriodeAMC109Reference(rang, zone, *utilise, 0) != 0;
  const std::string k112 = e.champ(kGroupeAttestation, 1);
  // With group 112, the first character of its kind must be 4, 5 or 6. Without it, the presence of
  // 107 or 109 is enough.
  c.reconnu = c.g112 ? (!k112.empty() && (k112[0] == '4' || k112[0] == '5' || k112[0] == '6'))
                     : (c.g107 || c.g109);
  // The first test that answers gives the situation: "2", then "1", then '2' plus the ACS type, so
  // that type 1 gives "3". It stays empty for a card that is not recognised.
  if (c.reconnu && Beneficiaire_DroitsAMCReference(rang, zone, *utilise) != 0) {
    char libelle[128] = {};
    if (Beneficiaire_EstC2SGereeRO(rang, zone, *utilise) != 0)
      c.situation = "2";
    else if (Beneficiaire_LibelleC2S(rang, zone, *utilise, 0, nullptr, 0) != 0)
      c.situation = "1";
    else if (const int32_t acs = Beneficiaire_TypeACS(rang, zone, *utilise, libelle, sizeof libelle); acs > 0)
      c.situation = std::string(1, static_cast<char>('2' + acs));
  }
  c.fin_ouverture = date_champ(e.champ(c.g109 ? kGroupeAMC : kGroupePeriode, c.g109 ? 6 : 2));

  // Before construire, which stores the criterion in this state; clearing later would lose it.
  etat() = Etat{};
  construire(fenetre, s, e, c);
  int64_t fin_affichee = 0;
  Dlg_LireDate(1, &fin_affichee);
  // Taken from the dialog after opening, so that a date set by the Date2 key or by the mutual's
  // handler does not count as a change; what is altered afterwards does.
  c.fin_ouverture = fin_affichee;
  // The dialog stays hidden when a host drives the command, or when the management kind could not
  // be read.
  const bool cache = (s.flux && szParam_KOB[0] == 'H') || Dlg_CasesValides() == 0;
  if (cache) {
    if (Dlg_ToutValide() == 0) {
      // Fetched before the model is emptied, since the marks it looks for are in the model.
      const auto [message, titre] = premier_invalide();
      Dlg_Effacer();
      KOB_Err_Message(fenetre, message.c_str(), titre.c_str(), kDrapeauErreur);
      return finir(0);
    }
    const int32_t accepte = Dlg_Conclure(fenetre);
    if (accepte == 0) {
      const char* refus = Dlg_LireMessageRefus();
      if (refus != nullptr && refus[0] != '\0')
        KOB_Err_Message(fenetre, refus, "Champ de donnée AMC invalide"_w1252.c_str(), kDrapeauErreur);
      return finir(0);
    }
  } else if (Dlg_Executer("Données patient pour Mutuelles ou AMC"_w1252.c_str(), fenetre) == 0 ||
             !etat().confirme) {
    // Closing the dialog is silent for a manual entry; for a flux, the refusal of the data has to
    // be announced.
    if (s.flux)
      KOB_Err_Message(fenetre, "Erreur de saisie", "Champs de données AMC non pris en compte"_w1252.c_str(),
                      kDrapeauErreur);
    return finir(0);
  }

  ecrire(e, c, s);
  // Tested after the edits and before the copy back: if the block outgrew the capacity, the
  // caller's zone is not touched.
  if (!e.place) {
    KOB_Err_Message(fenetre, "Zone des droits du patient pleine : support AMC non pris en compte",
                    "Données patient pour Mutuelles ou AMC", kDrapeauErreur);
    return finir(0);
  }
  if (s.flux) {
    // Read while the source file still exists, and kept in the main profile because finir deletes
    // AMC.par.
    if (auto f = s.cle("Formule", 1023); f && !f->empty())
      WritePrivateProfileString("AMC", "Formule_0", f->c_str(), profil());
  }
  std::memcpy(zone, e.zone.data(), static_cast<std::size_t>(e.utilise));
  *utilise = e.utilise;
  // Inside an online request (rights acquisition, or the complementary insurer's rights answer
  // naming its commitment service) the invoice being prepared keeps its type.
  if (ADRi_EnCours() == 0 && ServiceAMC_DefinitionEnCours() == 0)
    WritePrivateProfileString("Facture", "Type", nullptr, profil());
  return finir(1);
}

namespace {

constexpr CodeCommande kCommandeAMC = 49;
// The forced extension of the complementary rights.
constexpr CodeCommande kCommandeProlongation = 58;
constexpr CodeCommande kAttestationHote = 849;
constexpr CodeCommande kAttestationDouchette = 949;
constexpr CodeCommande kServiceAMC = 408;
constexpr int32_t kChampErreurPanneau = 3;

void lancer(int64_t fenetre, CodeCommande code) {
  // A command for which no handler is found is skipped without a message.
  if (GestionnaireCommande g = Commande_Gestionnaire(code)) g(fenetre, code);
}

void definir_amc(int64_t fenetre, CodeCommande) noexcept {
  try {
    // Nothing has been changed at this point, so the command can leave without further steps.
    if (Garde_Patient(fenetre, "Saisie des données AMC"_w1252.c_str()) == 0) return;
    bool attestation = false;
    if (szParam_KOB[0] == 'D') {
      // A bare "D" carries no code yet. This call ends after starting the acquisition, and the
      // command runs a second time with the code.
      if (szParam_KOB[1] == '\0') {
        // The code is acquired first: by the host's scanner, or typed by the hand scanner into
        // a dialog; either comes back here as "D<code>".
        const bool hote = !Ini_LireCle(Ini_SectionParametres(), "Scanner_Host", "", profil(), 64).empty();
        lancer(fenetre, hote ? kAttestationHote : kAttestationDouchette);
        return;
      }
      if (DecoderAttestationAMC(szParam_KOB + 1) != kAttestationAMCDecodee) {
        AfficherChampPanneau(fenetre, kChampErreurPanneau, "Erreur de décodage datamatrix AMC"_w1252.c_str());
        KOB_Err_Message(fenetre, "Erreur de décodage de la chaîne datamatrix AMC"_w1252.c_str(),
                        "Interprétation de datamatrix AMC"_w1252.c_str(), kDrapeauErreur);
        // Both ways out of an attestation must clear the flag and answer the caller, or the next
        // definition would be taken for a flux.
        Mode_KOB &= ~kModeFluxAMC;
        KOB_Retour(fenetre, 'S', "", profil());
        return;
      }
      // The decoded AMC.par is read as a host's flux, without a dialog.
      szParam_KOB[0] = 'H';
      Mode_KOB |= kModeFluxAMC;
      attestation = true;
    }
    if (DefinirSupportAMC(fenetre, ZoneDroitsPatient.donnees, ZoneDroitsPatient.capacite,
                          &ZoneDroitsPatient.utilise) != 0) {
      Trace_Analyse("Donnees_Beneficiaire_AMC (taille = %u)",
                    static_cast<unsigned>(ZoneDroitsPatient.utilise));
      EcrireDroitsPatientPar(fenetre, ZoneCartePatient.donnees, ZoneCartePatient.utilise,
                             ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
      // Runs after the rights have been written to file, and for a scanned attestation only. The
      // test on a definition in progress keeps the service from starting itself again.
      if (attestation && ServiceAMC_DefinitionEnCours() == 0 &&
          Ini_LireOuiNon("SELAMC", "Automatique", 1, profil()) != 0)
        lancer(fenetre, kServiceAMC);
      // A new complementary insurer voids the invoice being prepared, unless the definition
      // runs inside an online request that prepares it.
      if (ADRi_EnCours() == 0 && ServiceAMC_DefinitionEnCours() == 0)
        Commande_Services().terminer_facture();
    }
    // Reached whether the definition succeeded or not, so the caller gets its answer in both
    // cases.
    Mode_KOB &= ~kModeFluxAMC;
    KOB_Retour(fenetre, 'S', "", profil());
  } catch (...) {
    // An exception must not leave a noexcept function, as that would end the program; the flag is
    // cleared here too, so that the failure does not affect the next command.
    Mode_KOB &= ~kModeFluxAMC;
    KOB_Err_Message(fenetre, "Erreur interne", "Saisie des données AMC"_w1252.c_str(), kDrapeauErreur);
  }
}

}  // namespace

void DefinitionAMC_Installer() {
  // Both handlers must be registered before commands 49 and 58 can be dispatched to them.
  Commande_DefinirGestionnaire(kCommandeAMC, definir_amc);
  // 58 changes what the complementary part of the next invoice carries (the end of the forced
  // rights): the invoice being prepared is voided, whatever the user answered.
  Commande_DefinirGestionnaire(kCommandeProlongation, [](int64_t fenetre, CodeCommande) {
    ProlongerDroitsAMC(fenetre);
    Commande_Services().terminer_facture();
  });
}
