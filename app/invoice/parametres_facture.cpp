/*
 * Settles the parameters of one invoice: third-party payment, nature of insurance, dates, accident
 * at work and special provisions. Facture_DefinirParametres fills a dialog model from the flux
 * profile, the main profile, the invoice zone and the card's rights zone, then shows the dialog or
 * concludes it unattended. While it runs, the change callback keeps the boxes, dates and fields
 * consistent, and the validation callback checks the entries and copies them into the static
 * record behind etat(). The model does not survive the end of the dialog, so the results are read
 * from that record, then go to the caller's variables and back to the flux. That shared record
 * means one definition at a time.
 */
#include "parametres_facture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bloc_beneficiaire.h"
#include "chaines.h"
#include "chemins.h"
#include "classes_actes.h"
#include "cles_numeros.h"
#include "commande.h"
#include "couverture.h"
#include "cp1252.h"
#include "cases_oui_non.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "anonymisation.h"
#include "profils.h"
#include "question_accident.h"
#include "rappels_dialogues.h"
#include "reglages_brouilles.h"
#include "reglages_tiers_payant.h"
#include "ressources.h"
#include "services_pont.h"
#include "specialites.h"
#include "traces.h"

using thelvane::cp1252::operator""_w1252;
namespace bb = bloc_beneficiaire;

namespace {

// Text fields (from 500).
enum : int32_t { kListeAT = 0, kNumeroAT = 1, kCleAT = 2, kOrganismeAT = 3, kNbTextes = 4 };
// Check boxes (from 600).
enum : int32_t {
  // These numbers are also the order of the boxes in the model, and nature_cochee and date_changee
  // list some of them as bare figures (7 is kAT, 8 kFeuillet, 9 kAvecOrganisme, 10 kSMG).
  // Renumbering here means correcting those lists too.
  kTPAMO = 0, kAMC = 1, kTPAMC = 2, kMaladie = 3, kOui = 4, kNon = 5, kMaternite = 6, kAT = 7,
  kFeuillet = 8, kAvecOrganisme = 9, kSMG = 10, kC2S = 11, kSNCF = 12, kAttentat = 13,
  kSerie = 14, kNbCases = 15
};
// Dates (from 900, three identifiers each).
enum : int32_t { kDateAVP = 0, kDateMaternite = 1, kDateAT = 2, kNbDates = 3 };
// A control's identifier is its base plus its index, so box kAT is 600 + 7 = 607. Dates advance by
// three: kDateAT is 900 + 3 * 2 = 906.
constexpr int32_t kBaseTextes = 500, kBaseCases = 600, kBaseDates = 900;

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kQuestionNonParDefaut = 0xB0;
constexpr int32_t kReponseOui = 2;
// With this bit set in Mode_KOB, an entry of the AT list is ignored as long as the box kAT is not
// ticked.
constexpr uint64_t kBitHote = 0x1;
constexpr uint64_t kBitSansAffichage = 0x20;
constexpr int32_t kOptionSansDirect = 48;
constexpr std::size_t kTailleListeAT = 63;
// entree_at_choisie recognises this text by its beginning "Pas d'AT" and does nothing with it; a
// new wording must keep that beginning or change the test as well.
constexpr const char* kPasDAT = "Pas d'AT en carte Orbile";

// The ring of the natures of insurance: unticking one ticks the next.
constexpr int32_t kAnneau[] = {kMaladie, kMaternite, kAT, kSMG};

const std::string& titre_champ() {
  static const std::string t = "Champ de donnée Actes - Paramètres de FSE invalide"_w1252.c_str();
  return t;
}
const std::string& titre_numero_at() {
  static const std::string t = "Numéro d'accident du travail"_w1252.c_str();
  return t;
}

// The module's flags for one definition, and the values the dialog ended with (the model is
// cleared when it ends).
struct EtatParametres {
  // Set when group 103 exists in the rights zone; validation compares the AT typed with the card's
  // in that case alone.
  bool at_carte = false;
  // Becomes false when the AT is not among the card's references and kAvecOrganisme is not ticked.
  // That does not refuse the dialog: the user is asked to confirm after the reading back.
  bool feuillet_coherent = true;
  // False means that the private-life accident question is still to be asked once the dialog has
  // ended; true means nothing is left to ask.
  bool avp_demande = true;
  // Copy of the caller's flags, for validation to test the SMG nature without having the caller's
  // pointer.
  int32_t drapeaux = 0;
  // These three stay empty until validation has run; the reading back then sees 0 or an empty text
  // for every index.
  std::vector<int32_t> cases;
  std::vector<std::string> textes;
  std::vector<int64_t> dates;
};
// Static because the validation callback takes no context pointer: this is how it hands its values
// to Facture_DefinirParametres.
EtatParametres& etat() {
  static EtatParametres e;
  return e;
}

// Field n of occurrence 1 of group g of a zone, as text ("" when absent).
std::string champ(const ZoneGroupes& z, int32_t g, int32_t n, int32_t o = 1) {
  // The find function takes the occurrence before the field number, the reverse of the parameters
  // here. The text is built from the length found, so the field needs no final zero.
  if (z.donnees == nullptr) return {};
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, o, n, z.donnees, z.utilise, &d, &l) == 0 || d == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
}

// Works on its own copy, so the caller's text keeps its case.
std::string majuscules(std::string t) {
  MajusculesAscii(t.data());
  return t;
}

std::string lire(const char* section, const char* cle, const char* defaut, const char* fichier,
                 uint32_t taille = 64) {
  return Ini_LireCle(section, cle, defaut, fichier, taille);
}

// AAAAMMJJ of a JJ/MM/AA or JJ/MM/AAAA text; 0 when it does not read.
int64_t date_jjmm(const std::string& texte) {
  // Goes through the short form first, so both lengths of year end in the same conversion. The
  // buffers start at zero: a conversion that writes nothing leaves a non-digit in the first place
  // and gives 0, which stands for "no date" in the rest of the code.
  char jjmmaa[16] = {}, longue[16] = {};
  DateVersJJMMAA(texte.c_str(), jjmmaa);
  DateVersAAAAMMJJHHMM(jjmmaa, longue);
  int64_t v = 0;
  for (int k = 0; k < 8; ++k) {
    if (longue[k] < '0' || longue[k] > '9') return 0;
    v = v * 10 + (longue[k] - '0');
  }
  return v;
}

std::string jjmmaa(int64_t date) {
  char aaaammjj[16], t[16] = {};
  // Padded to eight digits because the conversion expects the full AAAAMMJJ layout; 20240315 comes
  // out as 15 March 2024 in JJ/MM/AA order.
  std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(date));
  DateAAAAMMJJVersJJMMAA(aaaammjj, t);
  return t;
}

// The changes a callback makes, through the model, and the controls it lists to redraw.
struct Changements {
  std::vector<int32_t> ids;
  void cocher(int32_t i, int32_t v) {
    Dlg_Case(i, v);
    ids.push_back(kBaseCases + i);
  }
  void saisie(int32_t i, const std::string& v) {
    Dlg_Saisie(i, v.c_str());
    ids.push_back(kBaseTextes + i);
  }
  void date(int32_t i, int64_t v) {
    Dlg_Date(i, v, 1);
    // A date owns three identifiers and the first one stands for the whole: date 2 is noted as 900
    // + 6 = 906.
    ids.push_back(kBaseDates + 3 * i);
  }
  void obligatoire(int32_t i, bool oui) {
    Dlg_DateObligatoire(i, oui ? 1 : 0);
    ids.push_back(kBaseDates + 3 * i);
  }
  int32_t ecrire(char* sortie, int32_t taille) const {
    return Rappel_EcrireControles(sortie, taille, ids);
  }
};

// Starts from 0, so a box that cannot be read counts as not ticked provided the reading leaves the
// value alone.
int32_t coche(int32_t i) {
  int32_t v = 0;
  Dlg_LireCase(i, &v);
  return v;
}

// What ticking a nature brings with it.
void nature_cochee(Changements& c, int32_t nature) {
  for (int32_t autre : kAnneau)
    if (autre != nature) c.cocher(autre, 0);
  switch (nature) {
    case kMaladie:
      for (int32_t i : {7, 8, 9, 10}) c.cocher(i, 0);
      break;
    case kMaternite:
      for (int32_t i : {3, 4, 5, 8, 9, 10}) c.cocher(i, 0);
      // Maternity brings the AMO third-party payment from the date tested here; before it, the box
      // keeps its state.
      if (DateDuJourApresJuillet2016() != 0) c.cocher(kTPAMO, 1);
      break;
    case kAT:
      for (int32_t i : {3, 4, 5, 6}) c.cocher(i, 0);
      c.cocher(kTPAMO, 1);
      c.cocher(kTPAMC, 0);
      break;
    case kSMG:
      for (int32_t i : {4, 5, 6, 7, 8, 9}) c.cocher(i, 0);
      c.cocher(kTPAMO, 1);
      c.cocher(kTPAMC, 0);
      break;
  }
}

// Reads the boxes back from the model, so it must come after the changes to the natures. The AVP
// date needs both sickness and the answer Oui.
void dates_obligatoires(Changements& c) {
  c.obligatoire(kDateAVP, coche(kMaladie) != 0 && coche(kOui) != 0);
  c.obligatoire(kDateMaternite, coche(kMaternite) != 0);
  c.obligatoire(kDateAT, coche(kAT) != 0);
}

// An entry of the card's AT list chosen: its organism, and its number and key or its date.
void entree_at_choisie(Changements& c, const std::string& entree) {
  if (entree.empty() || entree.rfind("Pas d'AT", 0) == 0) return;
  if (coche(kAT) == 0 && (Mode_KOB & kBitHote) != 0) return;
  // For "011234567  123456789", the organism is "011234567", the number "12345678" (positions 11
  // to 18) and the key "9" (position 19). The length tests before each cut matter because substr
  // throws when the start is beyond the end; a shorter entry leaves the fields empty.
  const std::string organisme = entree.substr(0, 9);
  c.saisie(kOrganismeAT, organisme);
  if (organisme.rfind("01", 0) == 0) {
    // The entry holds the AT number and its key, never a date: the AT date stays empty.
    c.saisie(kNumeroAT, entree.size() >= 10 && entree.size() > 11 ? entree.substr(11, 8) : "");
    c.saisie(kCleAT, entree.size() >= 10 && entree.size() > 19 ? entree.substr(19) : "");
    c.date(kDateAT, 0);
  } else {
    // Outside the general scheme the reference is a date: number and key are emptied, since
    // validation refuses them for an organism that does not begin with "01".
    c.saisie(kNumeroAT, "");
    c.saisie(kCleAT, "");
    c.date(kDateAT, entree.size() > 11 ? date_jjmm(entree.substr(11)) : 0);
  }
  c.cocher(kAT, 1);
  for (int32_t i : {kMaladie, kMaternite, kSMG}) c.cocher(i, 0);
  c.obligatoire(kDateAT, true);
  c.obligatoire(kDateMaternite, false);
  for (int32_t i : {kFeuillet, kAvecOrganisme, kTPAMO}) c.cocher(i, 1);
  // These changes come from the program and not from typing, so the dialog is told that its
  // content has been modified.
  Dlg_SignalerModification(1);
}

// The AT number, its first six characters read as the date AAMMJJ.
void numero_at_change(Changements& c, const std::string& numero) {
  if (numero.size() < 6) return;
  for (int k = 0; k < 6; ++k)
    if (numero[k] < '0' || numero[k] > '9') return;
  const int64_t aa = (numero[0] - '0') * 10 + (numero[1] - '0');
  const int64_t mm = (numero[2] - '0') * 10 + (numero[3] - '0');
  const int64_t jj = (numero[4] - '0') * 10 + (numero[5] - '0');
  // The century turns at 50: "240315" gives 2024 * 10000 + 3 * 100 + 15 = 20240315, and "990101"
  // gives 19990101.
  c.date(kDateAT, (aa < 50 ? 2000 + aa : 1900 + aa) * 10000 + mm * 100 + jj);
}

// Handles the four natures through the ring first and returns; the other boxes go to the switch,
// where each one adjusts those that depend on it.
void case_changee(Changements& c, int32_t i, int32_t v) {
  for (std::size_t k = 0; k < std::size(kAnneau); ++k) {
    if (kAnneau[k] != i) continue;
    // Unticking a nature moves to the next of the ring, so the invoice is never left without one:
    // kMaladie (k = 0) gives kMaternite, and kSMG (k = 3) gives (3 + 1) % 4 = 0, kMaladie again.
    const int32_t cochee = v != 0 ? i : kAnneau[(k + 1) % std::size(kAnneau)];
    if (v == 0) c.cocher(cochee, 1);
    nature_cochee(c, cochee);
    // Number and key belong to an accident at work; left behind under another nature, they would
    // come back if AT were ticked again.
    if (cochee != kAT) {
      c.saisie(kNumeroAT, "");
      c.saisie(kCleAT, "");
    }
    // Last of the updates, because it reads the natures that the lines above have just set.
    dates_obligatoires(c);
    Dlg_SignalerModification(1);
    return;
  }
  switch (i) {
    // kAMC and kTPAMC hold one rule from both sides: no AMC third-party payment without AMC
    // invoicing. Removing the invoicing removes the payment, and asking for the payment brings the
    // invoicing.
    case kAMC:
      if (v == 0) c.cocher(kTPAMC, 0);
      break;
    case kTPAMC:
      if (v != 0) c.cocher(kAMC, 1);
      break;
    // Oui and Non exclude each other, but both may be unticked; the question then has no answer,
    // which validation deals with. The date mark is worked out after the opposite box has been
    // cleared.
    case kOui:
    case kNon:
      if (v != 0) c.cocher(i == kOui ? kNon : kOui, 0);
      c.obligatoire(kDateAVP, coche(kMaladie) != 0 && coche(kOui) != 0);
      break;
    case kFeuillet:
      c.cocher(kAvecOrganisme, v);
      break;
    case kC2S:
      if (v != 0)
        for (int32_t k : {kTPAMO, kAMC, kTPAMC}) c.cocher(k, 1);
      break;
    case kSNCF:
      if (v != 0) c.cocher(kTPAMO, 1);
      break;
    // Opposite of C2S for the complementary part: AMO third-party payment alone, with AMC and C2S
    // removed. C2S is cleared only if it was ticked, so it is not redrawn for nothing.
    case kAttentat:
      if (v != 0) {
        c.cocher(kTPAMO, 1);
        c.cocher(kAMC, 0);
        c.cocher(kTPAMC, 0);
        if (coche(kC2S) != 0) c.cocher(kC2S, 0);
      }
      break;
    default:
      break;
  }
}

// A date entered says which nature is meant, so the nature is ticked from it instead of the
// reverse. An index other than the first two is taken as the AT date.
void date_changee(Changements& c, int32_t i) {
  // Rewrites the mark of the three dates, so the one left by a previous nature does not stay
  // mandatory.
  const auto seule = [&](int32_t d) {
    for (int32_t k = 0; k < kNbDates; ++k) c.obligatoire(k, k == d);
  };
  if (i == kDateAVP) {
    c.cocher(kMaladie, 1);
    c.cocher(kOui, 1);
    // The range 5 to 9 is kNon, kMaternite, kAT, kFeuillet and kAvecOrganisme.
    for (int32_t k = 5; k <= 9; ++k) c.cocher(k, 0);
  } else if (i == kDateMaternite) {
    c.cocher(kMaternite, 1);
    for (int32_t k : {3, 4, 5, 7, 8, 9}) c.cocher(k, 0);
  } else {
    c.cocher(kAT, 1);
    for (int32_t k : {3, 4, 5, 6}) c.cocher(k, 0);
    c.cocher(kTPAMO, 1);
    c.cocher(kAMC, 0);
    c.cocher(kTPAMC, 0);
  }
  seule(i);
}

// The card's accidents at work (group 103 of the rights zone): the closed list, "$" between
// entries: the organism 103/1, then for the second and third the organism 103/4 (103/7), two
// blanks and the reference 103/6 (103/9) when set: for an organism "01" the number on 9 digits,
// else the date JJ/MM/AAAA.
std::string liste_at(const ZoneGroupes& droits) {
  std::string l = champ(droits, 103, 1);
  for (const auto& [org, ref] : {std::pair{4, 6}, std::pair{7, 9}}) {
    const std::string o = champ(droits, 103, org), r = champ(droits, 103, ref);
    // The separator is added even when the organism is absent, which gives an empty entry;
    // entree_at_choisie ignores such an entry.
    l += "$" + o;
    if (r.empty()) continue;
    std::string reference;
    if (o == "01" || o.rfind("01", 0) == 0) {
      // Padding to nine digits gives the fixed cut into eight digits and a key: "1234567" becomes
      // "001234567", read back as number "00123456" and key "7".
      reference = r.size() < 9 ? std::string(9 - r.size(), '0') + r : r;
    } else if (r.size() >= 8) {
      // "20240315" becomes "15/03/2024". A reference of fewer than eight characters is not cut and
      // leaves just the two blanks.
      reference = r.substr(6, 2) + "/" + r.substr(4, 2) + "/" + r.substr(0, 4);
    }
    l += "  " + reference;
  }
  // With nine-character organisms the longest list is 9 + 2 * (1 + 9 + 2 + 10) = 53 characters, so
  // the cut concerns longer fields.
  if (l.size() > kTailleListeAT) l.resize(kTailleListeAT);
  return l;
}

// The reference typed, as the card writes it: number and key for the general scheme, else the
// AT date; leading zeros removed unless it is "0".
std::string reference_saisie(const std::string& organisme, const std::string& numero,
                             const std::string& cle, int64_t date_at) {
  // Number "00123456" with key "7" gives "1234567", comparable with the card's field. In the
  // general scheme a missing number or key gives an empty reference, and so does a date of 0,
  // since "00000000" has nothing left once its zeros are removed.
  std::string r;
  if (organisme.rfind("01", 0) == 0) {
    if (!numero.empty() && !cle.empty()) r = numero + cle;
  } else {
    char t[16];
    std::snprintf(t, sizeof t, "%08lld", static_cast<long long>(date_at));
    r = t;
  }
  if (r != "0") {
    const std::size_t p = r.find_first_not_of('0');
    r = p == std::string::npos ? std::string() : r.substr(p);
  }
  return r;
}

// Either the mode bit or an 'H' as fifth character of the parameter string is enough. The length
// is tested first, so the fifth character is read only if it exists.
bool sans_affichage() {
  return (Mode_KOB & kBitSansAffichage) != 0 ||
         (std::strlen(szParam_KOB) > 4 && szParam_KOB[4] == 'H');
}

// An absent field reads as an empty text, hence speciality 0.
int32_t specialite_facture() { return std::atoi(champ(ZoneFacture, 1120, 6).c_str()); }

}  // namespace

// The order of the tests decides: the caller's flag wins even without an invoice zone, then group
// 1515 means SMG, then any of the groups 1511 to 1513 excludes it. The scheme is looked at last,
// as fields 1 to 3 of group 1310 put end to end.
int32_t EstNatureSMG(int64_t drapeaux) {
  if ((drapeaux & kDrapeauSMG) != 0) return 1;
  const ZoneGroupes& z = ZoneFacture;
  if (z.donnees == nullptr) return 0;
  if (KOB_Struct_exists(1515, 1, z.donnees, z.utilise) != 0) return 1;
  for (int32_t g : {1511, 1512, 1513})
    if (KOB_Struct_exists(g, 1, z.donnees, z.utilise) != 0) return 0;
  return champ(z, 1310, 1) + champ(z, 1310, 2) + champ(z, 1310, 3) == "088350300" ? 1 : 0;
}

// Finds the kind of control by comparing its identifier with the range of each family, then passes
// its index to the matching handler. One family at most is handled per call, and an unknown
// identifier changes nothing. The list of controls to redraw is written in every case, empty if
// nothing moved.
int32_t Facture_ParametresSurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                                        char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                                        int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                                        int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t,
                                        double*, int32_t, int32_t d_declare, int32_t d_base,
                                        int64_t*, int32_t d_nombre, char* sortie,
                                        int32_t taille_sortie) {
  Changements c;
  if (t_declare != 0 && t_valeurs != nullptr && controle >= t_base &&
      controle < t_base + t_nombre) {
    const int32_t i = controle - t_base;
    // A null text counts as empty, which both handlers below ignore.
    const std::string v = t_valeurs[i] != nullptr ? t_valeurs[i] : "";
    if (i == kNumeroAT) numero_at_change(c, v);
    if (i == kListeAT) entree_at_choisie(c, v);
  } else if (b_declare != 0 && b_valeurs != nullptr && controle >= b_base &&
             controle < b_base + b_nombre) {
    case_changee(c, controle - b_base, b_valeurs[controle - b_base]);
  } else if (d_declare != 0 && controle >= d_base && controle < d_base + 3 * d_nombre &&
             (controle - d_base) % 3 == 0) {
    // Only the first of a date's three identifiers is taken, which avoids treating one date three
    // times: 906 gives (906 - 900) / 3 = 2, kDateAT.
    date_changee(c, (controle - d_base) / 3);
  }
  return c.ecrire(sortie, taille_sortie);
}

// Copies the values into etat(), then runs the checks one after the other without stopping at the
// first refusal, so several messages may come from one validation. Two situations are not refused
// but noted for after the dialog: the unanswered accident question and the AT without its sheet.
int32_t Facture_ParametresSurValidation(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                        int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                        int32_t b_nombre, int32_t, int32_t*, int32_t, int32_t,
                                        double*, int32_t, int32_t d_declare, int64_t* d_valeurs,
                                        int32_t d_nombre) {
  EtatParametres& e = etat();
  // This reader and the next accept an undeclared family, a null array or an index out of range,
  // and give an empty text or 0; the checks below can then use any index.
  const auto txt = [&](int32_t i) {
    return t_declare != 0 && t_valeurs != nullptr && i < t_nombre && t_valeurs[i] != nullptr
               ? std::string(t_valeurs[i])
               : std::string();
  };
  const auto b = [&](int32_t i) {
    return b_declare != 0 && b_valeurs != nullptr && i < b_nombre ? b_valeurs[i] : 0;
  };
  const int64_t date_at =
      d_declare != 0 && d_valeurs != nullptr && kDateAT < d_nombre ? d_valeurs[kDateAT] : 0;
  // The values kept for the reading back, whatever the answer.
  e.cases.assign(kNbCases, 0);
  // Sized by the module's own counts and not by those received, so the reading back finds an entry
  // for each index.
  for (int32_t i = 0; i < kNbCases; ++i) e.cases[i] = b(i);
  e.textes.assign(kNbTextes, "");
  for (int32_t i = 0; i < kNbTextes; ++i) e.textes[i] = txt(i);
  e.dates.assign(kNbDates, 0);
  for (int32_t i = 0; i < kNbDates && d_declare != 0 && d_valeurs != nullptr && i < d_nombre; ++i)
    e.dates[i] = d_valeurs[i];

  int32_t resultat = 1;
  // Refusing does not leave the function: it gives the message and sets the result to 0, and no
  // later line puts it back to 1.
  const auto refuser = [&](const char* message, const std::string& titre) {
    Dlg_MessageRefus(fenetre, message, titre.c_str(), kDrapeauErreur);
    resultat = 0;
  };
  const std::string organisme = txt(kOrganismeAT), numero = txt(kNumeroAT), cle = txt(kCleAT);
  if (b(kAT) != 0) {
    // The organism may stay empty, but once typed it must have nine characters.
    if (!organisme.empty() && organisme.size() != 9)
      refuser("Erreur de saisie Organisme AT", titre_champ());
    // An empty organism does not begin with "01" either, so a number or a key without an organism
    // is refused too.
    if ((!numero.empty() || !cle.empty()) && organisme.rfind("01", 0) != 0)
      refuser("Saisie de numéro d'AT illicite hors régime général"_w1252.c_str(),
              titre_numero_at());
    // Runs as soon as one of the two is filled, so a number without its key is also submitted to
    // the check.
    if ((!numero.empty() || !cle.empty()) &&
        CleLuhn_Verifier(numero.c_str(), static_cast<int32_t>(numero.size()), cle.c_str(),
                         static_cast<int32_t>(cle.size())) == 0)
      refuser("Erreur de saisie de la clé ou du numéro d'AT"_w1252.c_str(), titre_numero_at());
  }
  if (b(kMaladie) != 0 && b(kOui) == 0 && b(kNon) == 0) {
    // The setting AVP_rattraper, "O" by default, chooses between asking the question after the
    // dialog and refusing until Oui or Non is ticked.
    if (majuscules(lire(Ini_SectionParametres(), "AVP_rattraper", "O", Chemin_ProfilPrincipal(),
                        8)) == "O")
      e.avp_demande = false;
    else
      refuser("Pas de réponse apportée à la question de l'accident de vie privée en assurance "
              "maladie"_w1252.c_str(),
              "Cocher une des cases Oui ou Non");
  }
  if (e.at_carte) {
    const std::string reference = reference_saisie(organisme, numero, cle, date_at);
    bool trouve = false;
    // Field pairs 4/6 and 7/9 are the same organism and reference that liste_at puts in its second
    // and third entries. An empty reference also matches a card field equal to "0", since
    // reference_saisie never gives "0" for a missing date or number.
    for (const auto& [org, ref] : {std::pair{4, 6}, std::pair{7, 9}}) {
      const std::string r = champ(ZoneDroitsPatient, 103, ref);
      if (champ(ZoneDroitsPatient, 103, org) == organisme &&
          (r == reference || (reference.empty() && r == "0")))
        trouve = true;
    }
    if (b(kAT) != 0 && !trouve && b(kAvecOrganisme) == 0) e.feuillet_coherent = false;
  }
  // For a patient under SMG any of the three other natures is refused, whatever the other checks
  // gave.
  if ((b(kMaladie) != 0 || b(kMaternite) != 0 || b(kAT) != 0) && EstNatureSMG(e.drapeaux) != 0)
    refuser("Seule la nature d'assurance SMG est valide pour ce patient",
            "Nature d'assurance incorrecte");
  return resultat;
}

namespace {

void case_placee(int32_t i, const char* legende, int32_t x, int32_t y, int32_t largeur,
                 int32_t tab) {
  Dlg_CasePosition(i, legende, x, y, largeur, 10, tab);
}

// Clears the model first, so nothing remains of a previous dialog, then declares how many texts,
// fields, boxes and dates there are before setting any of them. Values are not filled in here.
// Both callbacks are attached at the end.
void construire(int64_t fenetre) {
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(234, 294);
  Dlg_Textes(12);
  const char* textes[] = {
      "Type de facture - Ass.M.Obligatoire et Ass.M.Complémentaire :"_w1252.c_str(),
      "Type d'assurance :",
      "S'agit-il d'un accident de la vie privée ?"_w1252.c_str(),
      "Si oui, date de cet accident :",
      "Date :",
      "Date :",
      "AT en carte :",
      "Organisme AT :",
      "N° d'AT :"_w1252.c_str(),
      "Clé n° d'AT :"_w1252.c_str(),
      "Dispositions réglementaires particulières :"_w1252.c_str(),
      ""};
  for (int32_t i = 0; i < 12; ++i) {
    Dlg_Texte(i, textes[i]);
    // One line every 22 units: text 0 is at 6, text 11 at 6 + 22 * 11 = 248.
    Dlg_TextePosition(i, 10, 6 + 22 * i, 200, 8);
  }
  Dlg_Saisies(kNbTextes, kBaseTextes);
  Dlg_Cases(kNbCases, kBaseCases);
  Dlg_Dates(kNbDates, kBaseDates);
  case_placee(kTPAMO, " Tiers-Payant A.M.O.", 10, 16, 100, 1);
  case_placee(kAMC, " Facturation A.M.C.", 110, 16, 100, 2);
  case_placee(kTPAMC, " Tiers-Payant A.M.C.", 110, 28, 100, 3);
  case_placee(kMaladie, " Maladie", 10, 50, 60, 4);
  case_placee(kOui, " Oui", 150, 62, 30, 5);
  case_placee(kNon, " Non", 185, 62, 30, 6);
  case_placee(kMaternite, " Maternité"_w1252.c_str(), 10, 90, 60, 8);
  case_placee(kAT, " Accident du travail", 10, 106, 90, 10);
  case_placee(kFeuillet, " Présentation d'un feuillet AT"_w1252.c_str(), 10, 186, 120, 15);
  case_placee(kAvecOrganisme, " avec organisme", 135, 186, 80, 16);
  case_placee(kSMG, " Soins Médicaux Gratuits (art. L115)"_w1252.c_str(), 10, 200, 150, 17);
  case_placee(kC2S, " C2S", 10, 232, 40, 18);
  case_placee(kAttentat, " Victimes d'attentat", 10, 246, 100, 20);
  // kSNCF is declared with the others but gets no position here: Facture_DefinirParametres places
  // it, with the order number 19 left free between 18 and 20, if the invoice calls for it.
  case_placee(kSerie, " Acte(s) en série"_w1252.c_str(), 10, 260, 100, 21);
  for (int32_t i = 0; i < kNbDates; ++i) {
    Dlg_DateControle(i, Dlg_ControleDateCalendrier);
    Dlg_DateObligatoire(i, 0);
  }
  Dlg_DatePosition(kDateAVP, 150, 76, 50, 12, 7);
  Dlg_DatePosition(kDateMaternite, 150, 90, 50, 12, 9);
  Dlg_DatePosition(kDateAT, 150, 106, 50, 12, 11);
  Dlg_SaisiePosition(kListeAT, 80, 122, 140, 40, 12);
  Dlg_SaisiePosition(kOrganismeAT, 80, 138, 60, 12, 13);
  // The lengths follow the layout of a list entry and the checks of validation: nine characters of
  // organism, eight of number, one of key.
  Dlg_SaisieLongueurMax(kOrganismeAT, 9);
  Dlg_SaisiePosition(kNumeroAT, 80, 154, 60, 12, 14);
  Dlg_SaisieLongueurMax(kNumeroAT, 8);
  Dlg_SaisiePosition(kCleAT, 180, 154, 12, 12, 14);
  Dlg_SaisieLongueurMax(kCleAT, 1);
  for (int32_t i = 0; i < kNbTextes; ++i) Dlg_SaisieObligatoire(i, 0);
  Dlg_SurChangement(Facture_ParametresSurChangement);
  Dlg_SurValidation(Facture_ParametresSurValidation);
}

// The message of the first field that is not valid, in the dialog's order.
const char* premier_invalide() {
  struct Controle {
    char sorte;
    int32_t i;
    const char* message;
  };
  // Static because the table and the caller keep bare pointers to these texts: they must outlive
  // the call.
  static const std::string numero = "Erreur de saisie Numéro AT"_w1252.c_str();
  static const std::string cle = "Erreur de saisie Clé numéro AT"_w1252.c_str();
  static const std::string maternite = "Erreur de saisie Maternité"_w1252.c_str();
  static const std::string date_maternite = "Erreur de saisie Date maternité"_w1252.c_str();
  static const std::string serie = "Erreur de saisie Actes en série"_w1252.c_str();
  static const std::string sncf = "Erreur de saisie Médecin SNCF"_w1252.c_str();
  const Controle ordre[] = {
      {'B', kTPAMO, "Erreur de saisie TP AMO"}, {'B', kAMC, "Erreur de saisie AMC"},
      {'B', kTPAMC, "Erreur de saisie TP AMC"}, {'B', kMaladie, "Erreur de saisie Maladie"},
      {'B', kOui, "Erreur de saisie AVP"}, {'B', kNon, "Erreur de saisie AVP"},
      {'D', kDateAVP, "Erreur de saisie Date AVP"}, {'B', kMaternite, maternite.c_str()},
      {'D', kDateMaternite, date_maternite.c_str()}, {'B', kAT, "Erreur de saisie AT"},
      {'D', kDateAT, "Erreur de saisie Date AT"}, {'T', kListeAT, "Erreur de saisie AT en carte"},
      {'T', kOrganismeAT, "Erreur de saisie Organisme AT"}, {'T', kNumeroAT, numero.c_str()},
      {'T', kCleAT, cle.c_str()}, {'B', kFeuillet, "Erreur de saisie Feuillet AT"},
      {'B', kAvecOrganisme, "Erreur de saisie Feuillet AT - organisme"},
      {'B', kC2S, "Erreur de saisie C2S"}, {'B', kSNCF, sncf.c_str()},
      {'B', kAttentat, "Erreur de saisie Victimes d'attentat"}, {'B', kSerie, serie.c_str()},
  };
  for (const Controle& c : ordre) {
    const int32_t valide = c.sorte == 'B'   ? Dlg_EstCaseValide(c.i)
                           : c.sorte == 'D' ? Dlg_EstDateValide(c.i)
                                            : Dlg_EstSaisieValide(c.i);
    if (valide == 0) return c.message;
  }
  return "Erreur de saisie";
}

// "O"/"N" of a setting; anything else keeps `courante`.
char lettre(const std::string& v, char courante) {
  const std::string m = majuscules(v);
  return m == "O" || m == "N" ? m[0] : courante;
}

}  // namespace

// Returns 1 when the parameters are accepted, 0 on refusal or cancellation. The flux, tiers_payant
// and drapeaux are required; the three other pointers may be null. tiers_payant is read as well as
// written: its first two letters are the starting values for AMO and AMC, and it needs room for
// three characters with the final zero.
int32_t Facture_DefinirParametres(int64_t fenetre, int32_t* accident, int32_t* facturation_amc,
                                  char* tiers_payant, int32_t* drapeaux, int32_t* actes_serie,
                                  const char* flux) {
  if (flux == nullptr || tiers_payant == nullptr || drapeaux == nullptr) return 0;
  EtatParametres& e = etat();
  const char* principal = Chemin_ProfilPrincipal();
  const auto rang = static_cast<int32_t>(
      GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, principal));
  const int32_t specialite = specialite_facture();
  const std::string regime = champ(ZoneFacture, 1310, 1);
  const uint8_t* droits = ZoneDroitsPatient.donnees;
  const uint64_t droits_lg = droits != nullptr ? ZoneDroitsPatient.utilise : 0;
  const bool pr = EstSpecialitePR(specialite) != 0 && specialite != 19 && specialite != 21;
  const bool affiche = !sans_affichage();

  construire(fenetre);
  // The record outlives the call, so it is emptied before each definition; at_carte and the flags
  // must be set after this line.
  e = EtatParametres{};
  e.drapeaux = *drapeaux;

  // Detection of the aid for a complementary insurance.
  bool acs = false;
  if (pr && droits != nullptr && Beneficiaire_CouvertureType11(rang, droits, droits_lg) != 0) {
    CapturerSignalement(fenetre,
                        "Détection de l'aide à l'acquisition d'une complémentaire santé"_w1252
                            .c_str(),
                        "Avertissement", 0, affiche ? 1 : 0);
    // Remembered for later: it forces the AMO third-party payment whatever the settings say.
    acs = true;
  }

  Dlg_Case(kAMC, Dlg_ValeurON(kAMC, lire("Remboursement", "AMC", "", flux).c_str()));

  // Priority rises from the caller's letter to Tiers_payant_partie_obligatoire, then to TP_AMO.
  // The AMC part follows the same way, with its long key read in both spellings.
  char amo = lettre(lire("Remboursement", "Tiers_payant_partie_obligatoire", "", flux),
                    tiers_payant[0] == 'O' ? 'O' : 'N');
  amo = lettre(lire("Remboursement", "TP_AMO", "", flux), amo);
  char amc = lettre(lire("Remboursement", "Tiers_payant_partie_complémentaire"_w1252.c_str(), "",
                         flux),
                    tiers_payant[1] == 'O' ? 'O' : 'N');
  amc = lettre(lire("Remboursement", "Tiers_payant_partie_complementaire", "", flux), amc);
  amc = lettre(lire("Remboursement", "TP_AMC", "", flux), amc);

  // From here to the two boxes, rights, dates and files can only turn a letter to 'O'; none puts
  // it back to 'N'. A setting "N" read above therefore yields to them.
  if (droits != nullptr) {
    if (Beneficiaire_DroitsAMCReference(rang, droits, droits_lg) != 0 && std::atoi(regime.c_str()) == 9)
      amc = 'O';
    if (Beneficiaire_EstC2SGereeRO(rang, droits, droits_lg) != 0) amo = 'O';
    const bool amc_75500017 = Beneficiaire_DroitsAMCReference(rang, droits, droits_lg) != 0 &&
                              bb::Egal(bb::DuBeneficiaire(rang, droits, droits_lg).champ(107, 1),
                                       "75500017");
    if (amc_75500017 || Beneficiaire_TypeACS(rang, droits, droits_lg, nullptr, 0) != 0 ||
        Beneficiaire_IndicateurAMC(rang, droits, droits_lg) > '2') {
      amo = 'O';
      amc = 'O';
    }
  }
  if (DateDuJourApresJuillet2016() != 0 &&
      majuscules(lire("Prestation", "ALD", "N", flux)).rfind("O", 0) == 0)
    amo = 'O';
  if (DateTPG2Atteinte() != 0) {
    // The warning is given once: the "O" written in the main profile silences it on the next
    // invoices.
    if (majuscules(lire(Ini_SectionParametres(), "Alerte_TPAMO", "", principal)) != "O") {
      Pont_BoiteMessage(fenetre,
                        "Le logiciel vient de basculer en mode Tiers-Payant AMO automatique : la "
                        "case TP AMO est cochée désormais par défaut"_w1252.c_str(),
                        "Avertissement important", 0);
      WritePrivateProfileString(Ini_SectionParametres(), "Alerte_TPAMO", "O", principal);
    }
    // A migrant without reference AMO rights is the one exception to the automatic AMO payment,
    // and without a rights zone nothing is forced.
    if (droits != nullptr &&
        !(Beneficiaire_EstMigrant(rang, droits, droits_lg) != 0 &&
          Beneficiaire_DroitsAMOReference(rang, droits, droits_lg) == 0))
      amo = 'O';
  }
  const bool fictif = EstNIRFictif(ZoneFacture.donnees, ZoneFacture.utilise) != 0;
  if (FichierExisteApplication("CS.par") != 0 || acs || fictif) amo = 'O';
  Dlg_Case(kTPAMO, amo == 'O' ? 1 : 0);
  Dlg_Case(kTPAMC, amc == 'O' ? 1 : 0);

  // The nature of insurance.
  const auto nature_de = [](std::string n) {
    n = majuscules(n);
    return n.size() == 2 ? n : std::string("??");
  };
  std::string nature = nature_de(lire("Assurance", "Nature", "10", flux));
  // Only sickness, written or by default, may turn into maternity according to the rights; another
  // nature in the flux is respected. SMG comes next and replaces any nature found so far.
  if (nature == "10" && droits != nullptr &&
      (Couverture_EstMaterniteALaDate(rang, droits, droits_lg) != 0 ||
       Couverture_EstMaterniteReference(rang, droits, droits_lg) != 0))
    nature = "30";
  if (EstNatureSMG(*drapeaux) != 0) nature = "22";
  const bool direct = Ressource_Existe(kOptionSansDirect) == 0;
  // Nature_direct is read after the deductions, so it has the last word, SMG included, unless the
  // option that disables the direct settings is present.
  if (direct) {
    const std::string nd = lire("Assurance", "Nature_direct", "", flux);
    if (!nd.empty()) nature = nature_de(nd);
  }
  Dlg_Case(kMaladie, nature == "10" || nature == "13" ? 1 : 0);
  Dlg_Case(kMaternite, nature == "30" ? 1 : 0);
  Dlg_Case(kAT, nature == "41" ? 1 : 0);
  Dlg_Case(kSMG, nature == "22" ? 1 : 0);

  // C2S, SNCF, victims of attacks, serial acts.
  const std::string cmu = majuscules(lire("Remboursement", "CMU", "", flux));
  // The setting decides when it is "O" or "N". Otherwise the caller's flag counts, except when the
  // rights show a C2S managed by the compulsory scheme.
  const bool c2s = cmu == "O" || (cmu != "N" && (*drapeaux & kDrapeauC2S) != 0 &&
                                  (droits == nullptr ||
                                   Beneficiaire_EstC2SGereeRO(rang, droits, droits_lg) == 0));
  Dlg_Case(kC2S, c2s ? 1 : 0);
  if (c2s) Dlg_NotifierCase(kC2S);
  if (pr && std::atoi(regime.c_str()) == 4) {
    // Each reading takes the value found so far as its default, so the last key present wins:
    // Medecin_SNCF comes before the three others in priority.
    std::string sncf = lire("PS", "Agrément_Régime_spécial"_w1252.c_str(), "", flux);
    sncf = lire("PS", "Agrement_Regime_special", sncf.c_str(), flux);
    sncf = lire("Remboursement", "Médecin_SNCF"_w1252.c_str(), sncf.c_str(), flux);
    sncf = lire("Remboursement", "Medecin_SNCF", sncf.c_str(), flux);
    case_placee(kSNCF, " SNCF - TP intégral"_w1252.c_str(), 10, 218, 100, 19);
    Dlg_Case(kSNCF, Dlg_ValeurON(kSNCF, sncf.c_str()));
  }
  Dlg_Case(kAttentat,
           Dlg_ValeurON(kAttentat, lire("Remboursement", "Victimes_attentat", "N", flux).c_str()));
  std::string serie = lire("Remboursement", "Actes_série"_w1252.c_str(), "N", flux);
  serie = lire("Remboursement", "Actes_serie", serie.c_str(), flux);
  Dlg_Case(kSerie, Dlg_ValeurON(kSerie, serie.c_str()));

  // The private-life accident and the dates.
  const char* defaut_accident =
      EstSpecialiteAM(specialite) != 0 || EstSpecialiteLB(specialite) != 0 ||
              EstSpecialitePH(specialite) != 0
          ? "N"
          : "";
  std::string reponse = lire("Prestation", "Accident", defaut_accident, flux);
  reponse = majuscules(lire("Assurance", "Accident", reponse.c_str(), flux));
  Dlg_Case(kOui, reponse == "O" ? 1 : 0);
  Dlg_Case(kNon, reponse == "N" ? 1 : 0);
  char date_lue[16] = {};
  // The flux has a single Date key for the three dates; the nature settled above says which one
  // receives it.
  if (Ini_LireDate("Assurance", "Date", "", date_lue, sizeof date_lue, flux) > 0) {
    const int64_t d = date_jjmm(date_lue);
    if (nature == "10" && reponse == "O") Dlg_Date(kDateAVP, d, 1);
    if (nature == "30") Dlg_Date(kDateMaternite, d, 1);
    if (nature == "41") Dlg_Date(kDateAT, d, 1);
  }
  Dlg_DateObligatoire(kDateAVP, nature == "10" && reponse == "O" ? 1 : 0);
  Dlg_DateObligatoire(kDateMaternite, nature == "30" ? 1 : 0);
  Dlg_DateObligatoire(kDateAT, nature == "41" ? 1 : 0);

  // The accidents at work of the card.
  e.at_carte = ZoneDroitsPatient.donnees != nullptr &&
               KOB_Struct_exists(103, 1, ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise) != 0;
  // The card's list replaces the text field, and its first organism is proposed. Without an AT on
  // the card, the organism proposed is the invoice's own, made of the three fields of group 1310.
  if (e.at_carte) {
    const std::string liste = liste_at(ZoneDroitsPatient);
    Dlg_SaisieListe(kListeAT, liste.c_str());
    Dlg_SaisieBasculerListe(kListeAT);
    Dlg_Saisie(kOrganismeAT, champ(ZoneDroitsPatient, 103, 1).c_str());
  } else {
    Dlg_Saisie(kListeAT, kPasDAT);
    Dlg_Saisie(kOrganismeAT, (champ(ZoneFacture, 1310, 1) + champ(ZoneFacture, 1310, 2) +
                              champ(ZoneFacture, 1310, 3))
                                 .c_str());
  }
  const std::string organisme = lire("Assurance", "Organisme", "", flux);
  // An organism in the flux replaces the one proposed and means that a sheet was presented. A
  // leading '?' keeps the sheet but leaves "avec organisme" unticked.
  if (!organisme.empty()) {
    Dlg_Saisie(kOrganismeAT, organisme.c_str());
    Dlg_Case(kFeuillet, 1);
    Dlg_Case(kAvecOrganisme, organisme[0] != '?' ? 1 : 0);
  }
  std::string numero = lire("Assurance", "Numéro"_w1252.c_str(), "", flux);
  numero = lire("Assurance", "Numero", numero.c_str(), flux);
  std::string cle = lire("Assurance", "Clé"_w1252.c_str(), "", flux);
  cle = lire("Assurance", "Cle", cle.c_str(), flux);
  Dlg_Saisie(kNumeroAT, numero.c_str());
  Dlg_Saisie(kCleAT, cle.c_str());

  // Applied last so as to win over rights and dates; an absent setting leaves the box alone. The
  // order matters if AMC_direct is "N" and TP_AMC_direct "O": the second is applied after the
  // first, so both boxes end up ticked.
  if (direct) {
    const std::string tp_amo = majuscules(lire("Remboursement", "TP_AMO_direct", "", flux));
    const std::string amc_direct = majuscules(lire("Remboursement", "AMC_direct", "", flux));
    const std::string tp_amc = majuscules(lire("Remboursement", "TP_AMC_direct", "", flux));
    if (!tp_amo.empty()) Dlg_Case(kTPAMO, tp_amo == "O" ? 1 : 0);
    if (!amc_direct.empty()) {
      Dlg_Case(kAMC, amc_direct == "O" ? 1 : 0);
      if (amc_direct == "N") Dlg_Case(kTPAMC, 0);
    }
    if (!tp_amc.empty()) {
      Dlg_Case(kTPAMC, tp_amc == "O" ? 1 : 0);
      if (tp_amc == "O") Dlg_Case(kAMC, 1);
    }
  }

  // The run: unattended, or shown.
  if (!affiche || Dlg_CasesValides() == 0) {
    // Unattended, nobody can correct a field, so the first invalid one is named and the model
    // cleared before leaving.
    if (Dlg_ToutValide() == 0) {
      KOB_Err_Message(fenetre, premier_invalide(), titre_champ().c_str(), kDrapeauErreur);
      Dlg_Effacer();
      return 0;
    }
    if (Dlg_Conclure(fenetre) == 0) {
      // A refusal without a message of its own ends the call silently with 0.
      const char* refus = Dlg_LireMessageRefus();
      if (refus != nullptr && refus[0] != '\0')
        KOB_Err_Message(fenetre, refus, titre_champ().c_str(), kDrapeauErreur);
      return 0;
    }
  } else if (Dlg_Executer("Définition des paramètres de la feuille de soins"_w1252.c_str(),
                          fenetre) == 0) {
    return 0;
  }

  // Reading back.
  const auto b = [&](int32_t i) { return static_cast<std::size_t>(i) < e.cases.size() ? e.cases[i] : 0; };
  const auto t = [&](int32_t i) {
    return static_cast<std::size_t>(i) < e.textes.size() ? e.textes[i] : std::string();
  };
  const auto d = [&](int32_t i) { return static_cast<std::size_t>(i) < e.dates.size() ? e.dates[i] : 0; };
  tiers_payant[0] = b(kTPAMO) != 0 ? 'O' : 'N';
  tiers_payant[1] = b(kTPAMC) != 0 ? 'O' : 'N';
  tiers_payant[2] = '\0';
  if (facturation_amc != nullptr) *facturation_amc = b(kAMC);
  const auto ecrire = [&](const char* cle_ecrite, const std::string& v) {
    WritePrivateProfileString("Assurance", cle_ecrite, v.c_str(), flux);
  };
  std::string nature_lue;
  // Should several natures be ticked, the last test wins, SMG before AT, maternity and sickness.
  // With none, the Nature key of the flux is not touched.
  if (b(kMaladie) != 0) nature_lue = "10";
  if (b(kMaternite) != 0) nature_lue = "30";
  if (b(kAT) != 0) nature_lue = "41";
  if (b(kSMG) != 0) nature_lue = "22";
  if (!nature_lue.empty()) ecrire("Nature", nature_lue);
  if (b(kSMG) != 0) *drapeaux |= kDrapeauSMG;
  // The caller's accident value is changed here for sickness alone; without an answer, the
  // Accident and Date keys stay as they were.
  if (b(kMaladie) != 0) {
    if (accident != nullptr) *accident = b(kOui);
    if (b(kOui) != 0) {
      ecrire("Accident", "O");
      ecrire("Date", jjmmaa(d(kDateAVP)));
    } else if (b(kNon) != 0) {
      ecrire("Accident", "N");
    }
  }
  if (b(kMaternite) != 0) ecrire("Date", jjmmaa(d(kDateMaternite)));
  if (b(kAT) != 0) {
    // A date of 0 is written as an empty text instead of being converted from "00000000".
    ecrire("Date", d(kDateAT) != 0 ? jjmmaa(d(kDateAT)) : std::string());
    // Both spellings of the key are written because both are read at the next opening, the
    // unaccented one having priority: writing the accented one alone would let an old value come
    // back.
    ecrire("Numéro"_w1252.c_str(), t(kNumeroAT));
    ecrire("Numero", t(kNumeroAT));
    ecrire("Clé"_w1252.c_str(), t(kCleAT));
    ecrire("Cle", t(kCleAT));
    ecrire("Organisme", t(kOrganismeAT));
    *drapeaux = b(kFeuillet) != 0 ? (*drapeaux | kDrapeauFeuilletAT) : (*drapeaux & ~kDrapeauFeuilletAT);
    *drapeaux = b(kAvecOrganisme) != 0 ? (*drapeaux | kDrapeauFeuilletATOrganisme)
                                       : (*drapeaux & ~kDrapeauFeuilletATOrganisme);
  }
  // Each of these flags follows its box both ways, so unticking a box clears a flag that the
  // caller had passed in set.
  for (const auto& [i, bit] : {std::pair{kC2S, kDrapeauC2S}, std::pair{kSNCF, kDrapeauSNCF},
                               std::pair{kAttentat, kDrapeauAttentat}})
    *drapeaux = b(i) != 0 ? (*drapeaux | bit) : (*drapeaux & ~bit);
  if (actes_serie != nullptr) *actes_serie = b(kSerie);

  // An accident at work without the sheet that conditions it.
  if (b(kAT) != 0 && !e.feuillet_coherent) {
    const int32_t r = CapturerQuestion(
        fenetre,
        "Facture potentiellement incorrecte en Accident du Travail : le choix de cette nature "
        "d'assurance est normalement conditionné à la présentation d'un feuillet AT\nVoulez-vous "
        "continuer ?"_w1252.c_str(),
        "Pas de feuillet AT", kQuestionNonParDefaut, (Mode_KOB & kBitSansAffichage) == 0 ? 1 : 0);
    if (r != kReponseOui) return 0;
  }
  // Leaves here when the nature is not sickness or the accident question was settled in the
  // dialog.
  if (b(kMaladie) == 0 || e.avp_demande) return 1;
  int32_t r = 0;
  // The question put off by validation is asked now, and its answer replaces the accident value
  // written above, which was 0 as Oui was not ticked. If it fails, the definition fails with it.
  if (QuestionAccidentDroitCommun(fenetre, &r, flux) == 0) return 0;
  if (accident != nullptr) *accident = r;
  return 1;
}
