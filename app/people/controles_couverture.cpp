/*
 * Checks the rights and card zones of the beneficiary chosen by `Rang` against the invoice being
 * billed. The checks read fields through champ, judge them at the reference date or at the dates
 * of the acts indexed by group 1600, and return 0 to go on, even after a warning, or another value
 * once a stopping message was shown. Invoice codes change only through ecrire_code, which keeps
 * the used length of ZoneFacture in step; the copy of AMC periods edits the rights zone it is
 * given and returns its new length. ControlesCouverture_Installer hands these functions to the
 * invoice commands.
 */
#include "controles_couverture.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "beneficiaires.h"
#include "chaines.h"
#include "chemins.h"
#include "classes_actes.h"
#include "commande.h"
#include "commandes_facture.h"
#include "couverture.h"
#include "date_carte.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "etat_adr.h"
#include "flux_patient.h"
#include "profils.h"
#include "services_installables.h"
#include "services_pont.h"
#include "specialites.h"
#include "traces.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

// Invoice zone.
constexpr int32_t kGroupeEntete = 1100;    // 2 flags word, 4 tiers-payant code
constexpr int32_t kGroupeIdentification = 1110;  // 3 invoice date
constexpr int32_t kGroupePraticien = 1120;  // 6 speciality
constexpr int32_t kGroupeCodes = 1130;      // 7 coverage code, 8 situation code
constexpr int32_t kGroupeRegime = 1310;     // 1 régime of the invoice
constexpr int32_t kGroupeMaternite = 1512;
constexpr int32_t kGroupeIndex = 1600;      // 1 present per act, 2 act group, 3 its occurrence
// Least widths reached by zero-padding, not limits: a longer code is not cut to them.
constexpr uint64_t kLargeurCouverture = 1;
constexpr uint64_t kLargeurSituation = 4;
// Bits of the flags word 1100/2. The first one silences the C2S checks, any one of the four others
// the ACS checks; 0x2001 silences both.
constexpr uint32_t kDrapeauC2S = 0x1;
constexpr uint32_t kDrapeauxDroits = 0x1000 | 0x2000 | 0x4000 | 0x8000;
// Rights zone.
constexpr int32_t kGroupeCarte = 101;
constexpr int32_t kGroupeBeneficiaire = 104;
constexpr int32_t kGroupeAMC107 = 107;
constexpr int32_t kGroupeAMC108 = 108;

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauAvertissement = 0x02;
// Returned instead of 1 when both zones were read but disagree, which keeps a mismatch apart from
// a read error.
constexpr int32_t kStatutIncoherent = 0xF023;

const char* titre_interrompue() { return "Facturation interrompue"; }

// Used directly as an occurrence number of groups 5 and 104, which count from 1; a setting of 0 or
// less therefore becomes 1.
int32_t rang() {
  const auto r = static_cast<int32_t>(
      GetPrivateProfileInt("Bénéficiaire"_w1252.c_str(), "Rang", 1, Chemin_ProfilPrincipal()));
  return r < 1 ? 1 : r;
}

// Returns 1 whatever happens, so that a check can end on `return arreter(...)` with the message
// and the stop status tied together.
int32_t arreter(int64_t fenetre, const char* message, const char* titre) {
  KOB_Err_Message(fenetre, message, titre, kDrapeauErreur);
  return 1;
}

// Gives no status: the caller goes on after a warning. The last argument is 1 while bit 0x20 of
// the KOB mode is clear, 0 when it is set.
void avertir(int64_t fenetre, const std::string& message, const char* titre) {
  CapturerSignalement(fenetre, message.c_str(), titre, kDrapeauAvertissement,
                      (Pont_ModeKOB() & 0x20) == 0 ? 1 : 0);
}

// The view points into the zone itself and holds only until the zone is edited. An absent field
// and an empty one both give an empty view; `present` is what tells them apart.
std::string_view champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise,
                       bool* present = nullptr) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  const bool p = zone != nullptr && KOB_Find_field(g, o, n, zone, utilise, &d, &l) != 0;
  if (present != nullptr) *present = p;
  if (!p) return {};
  return {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
}

// Without an invoice zone the result is 0, which reads as no flag set and as a régime other than
// 4.
int64_t nombre_facture(int32_t g, int32_t n) {
  int64_t v = 0;
  if (ZoneFacture.donnees == nullptr) return 0;
  KOB_Get_field_int(g, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &v);
  return v;
}

// The date of act i of the invoice: field 2 of its act group (1600/2) occurrence (1600/3).
uint32_t date_acte(int32_t i, bool* present) {
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = z != nullptr ? ZoneFacture.utilise : 0;
  bool p = false;
  // `present` reports the act's index entry, not its date. False ends the callers' loops; a bad
  // index below returns 0 with `present` true, so that the acts behind it are still visited.
  champ(kGroupeIndex, i, 1, z, u, &p);
  *present = p;
  if (!p) return 0;
  int64_t groupe = 0, occurrence = 0;
  KOB_Get_field_int(kGroupeIndex, i, 2, z, u, &groupe);
  KOB_Get_field_int(kGroupeIndex, i, 3, z, u, &occurrence);
  // Bounds are tested on 64 bits, before the narrowing to int32_t. An entry holding 1610 and 2
  // leads to field 2 of the second 1610 group.
  if (groupe <= 0 || groupe > 9999 || occurrence <= 0 || occurrence > 0x7FFFFFFF) return 0;
  return DateCarte(champ(static_cast<int32_t>(groupe), static_cast<int32_t>(occurrence), 2, z, u));
}

// Compares the value, not the text: "3" and "03" pass, "0" and "30" do not. The digit test comes
// before std::stol, which throws on text without a number.
bool code_ald(std::string_view code) {
  return !code.empty() && code.size() <= 11 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         std::stol(std::string(code)) >= 1 && std::stol(std::string(code)) <= 3;
}

// Date 0, meaning no usable date, is never ALD and is not looked up.
bool ald_a(int32_t n, const uint8_t* droits, uint64_t utilise, uint32_t d) {
  const uint8_t* c = nullptr;
  uint64_t l = 0;
  if (d == 0 || Beneficiaire_CodeCouverture(n, droits, utilise, d, &c, &l) == 0) return false;
  return code_ald({reinterpret_cast<const char*>(c), static_cast<std::size_t>(l)});
}

// [Prestation] `ALD` of the acts flux (Actes.par, else OBActes.par), else of the main profile.
std::string reglage_ald() {
  char chemin[1024];
  const char* fichier = Chemin_ProfilPrincipal();
  std::string choisi;
  // The first name that yields a path wins, even if that file has no `ALD` key: the main profile
  // is read only when neither name yields one.
  for (const char* nom : {"Actes.par", "OBActes.par"}) {
    if (Chemin_Interface(nom, chemin, sizeof chemin) != 0) {
      choisi = chemin;
      break;
    }
  }
  if (!choisi.empty()) fichier = choisi.c_str();
  char valeur[4097] = {};
  GetPrivateProfileString("Prestation", "ALD", "", valeur, sizeof valeur, fichier);
  return valeur;
}

// Takes a date packed as yyyymmdd: 20240315 gives 15, then 3, then 2024, hence "15/03/2024".
std::string jjmmaaaa(uint32_t d) {
  char t[16];
  std::snprintf(t, sizeof t, "%02u/%02u/%04u", d % 100, (d / 100) % 100, d / 10000);
  return t;
}

// Two independent signs: a C2S label whose management is not reported as RO, or the AMC indicator
// '1', which counts even when the label test fails.
bool sous_c2s(int32_t n, const uint8_t* droits, uint64_t utilise) {
  return (Beneficiaire_LibelleC2S(n, droits, utilise, 0, nullptr, 0) != 0 &&
          Beneficiaire_EstC2SGereeRO(n, droits, utilise) == 0) ||
         Beneficiaire_IndicateurAMC(n, droits, utilise) == '1';
}
// The indicator is compared as a character: '3' and everything above it count, '1' and '2' do not.
bool sous_acs(int32_t n, const uint8_t* droits, uint64_t utilise) {
  return Beneficiaire_TypeACS(n, droits, utilise, nullptr, 0) != 0 ||
         Beneficiaire_IndicateurAMC(n, droits, utilise) >= '3';
}

// Only the first letter counts, in either case. The default "S" gives false, so with no setting
// the two functions that depend on this test do nothing.
bool type_securise() {
  char type[8] = {};
  GetPrivateProfileString("FSE", "Type", "S", type, sizeof type, Chemin_ProfilPrincipal());
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  return c == 'G' || c == 'I' || c == 'M';
}

// A card text upper-cased, accents folded, other signs blank, on at most 127 characters.
std::string normalise(std::string_view t) {
  char b[128] = {};
  const std::size_t n = std::min<std::size_t>(t.size(), 127);
  std::memcpy(b, t.data(), n);
  FiltrerChampMajuscule(b, n);
  return std::string(b, n);
}

// Field n of 1130 set to `valeur`, when the whole edit fits the invoice zone.
bool ecrire_code(int32_t n, const std::string& valeur) {
  ZoneGroupes& f = ZoneFacture;
  bool present = false;
  const std::string_view avant = champ(kGroupeCodes, 1, n, f.donnees, f.utilise, &present);
  // An absent field is not created: the caller gets false and the zone stays as it was.
  if (!present) return false;
  // Coded lengths take at most five bytes: room for the new value and a longer length.
  if (valeur.size() > avant.size() && valeur.size() - avant.size() + 8 > f.capacite - f.utilise)
    return false;
  if (avant == valeur) return true;
  const int64_t ecart = KOB_Replace_field(kGroupeCodes, 1, n, f.donnees, f.capacite, f.utilise,
                                          valeur.data(), valeur.size());
  // KOB_Replace_field gives the signed change in length, so 0 is a failure only when the two sizes
  // differ. `avant` is stale after the edit; just its size is used here.
  if (ecart == 0 && valeur.size() != avant.size()) return false;
  f.utilise = static_cast<uint64_t>(static_cast<int64_t>(f.utilise) + ecart);
  return true;
}

// Pads on the left: "12" on four digits gives "0012", and an empty code on one digit gives "0".
// The result is therefore never empty for the widths used here.
std::string complete(const std::string& code, uint64_t largeur) {
  return code.size() < largeur ? std::string(largeur - code.size(), '0') + code : code;
}

// True when the rights hold no service code for this beneficiary at the reference date; shared by
// the check that stops billing and the one that blanks the invoice codes.
bool sans_situation_reference(const uint8_t* droits, uint64_t utilise) {
  return Beneficiaire_CodeServicePresent(rang(), droits, utilise, DateReference()) == 0;
}

}  // namespace

int32_t Couverture_ControlerALD(int64_t fenetre, const uint8_t* droits, uint64_t utilise) {
  const int32_t n = rang();
  const std::string reglage = reglage_ald();
  const bool a_la_date = Couverture_EstALDALaDate(n, droits, utilise) != 0;
  // Stops only if ALD shows at the reference date, not "à la date", and the `ALD` setting is
  // empty. Any text in that setting turns off this stop and the warning below.
  if (Couverture_EstALDALaDateReference(n, droits, utilise) != 0 && !a_la_date && reglage.empty()) {
    EcrireALDPatient(fenetre, droits, utilise);
    return arreter(fenetre,
                   "Code couverture présenté à la date de référence indiquant une situation "
                   "d'ALD"_w1252.c_str(),
                   titre_interrompue());
  }
  // Régime 4 skips the first-act warning only; the stop above has already been decided.
  if (nombre_facture(kGroupeRegime, 1) == 4) return 0;
  bool present = false;
  const uint8_t* z = ZoneFacture.donnees;
  const uint32_t premier = DateCarte(champ(1610, 1, 2, z, z != nullptr ? ZoneFacture.utilise : 0, &present));
  if (!present) return 0;
  // The first act is judged by its own date, with the same two exemptions as above. The patient's
  // ALD data are written here too, but the check still returns 0.
  if (ald_a(n, droits, utilise, premier) && !a_la_date && reglage.empty()) {
    EcrireALDPatient(fenetre, droits, utilise);
    avertir(fenetre,
            "Code couverture présenté à la date du 1er acte indiquant une situation d'ALD"_w1252.c_str(),
            "Avertissement : facture potentiellement incorrecte");
  }
  return 0;
}

int32_t Couverture_ControlerMaternite(int64_t fenetre, const uint8_t* droits, uint64_t utilise) {
  const int32_t n = rang();
  const bool facture_maternite =
      ZoneFacture.donnees != nullptr &&
      KOB_Struct_exists(kGroupeMaternite, 1, ZoneFacture.donnees, ZoneFacture.utilise) != 0;
  // Three conditions must meet: maternity at the reference date, none "à la date", and no group
  // 1512 in the invoice. A maternity invoice therefore passes.
  if (Couverture_EstMaterniteReference(n, droits, utilise) != 0 &&
      Couverture_EstMaterniteALaDate(n, droits, utilise) == 0 && !facture_maternite)
    return arreter(fenetre,
                   "Code couverture présenté à la date de référence indiquant une situation de "
                   "maternité"_w1252.c_str(),
                   titre_interrompue());
  return 0;
}

int32_t Couverture_ControlerC2SACS(int64_t fenetre, const uint8_t* droits, uint64_t utilise) {
  const int32_t n = rang();
  const auto drapeaux = static_cast<uint32_t>(nombre_facture(kGroupeEntete, 2));
  const bool choisi_c2s = (drapeaux & kDrapeauC2S) != 0;
  const bool droits_facture = (drapeaux & kDrapeauxDroits) != 0;
  // Warns once per act concerned. Only the AMC rights are tested at the act's date; `condition`
  // looks at the beneficiary as a whole. `forme` must take the date as %s, then the act's number
  // as %d.
  auto actes = [&](bool (*condition)(int32_t, const uint8_t*, uint64_t), const char* forme) {
    for (int32_t i = 1;; ++i) {
      bool present = false;
      const uint32_t d = date_acte(i, &present);
      if (!present) break;
      if (Beneficiaire_DroitsAMC(n, droits, utilise, d) != 0 && condition(n, droits, utilise)) {
        char m[256];
        std::snprintf(m, sizeof m, forme, jjmmaaaa(d).c_str(), i);
        avertir(fenetre, m, "Avertissement");
      }
    }
  };
  const bool amc = Beneficiaire_DroitsAMCReference(n, droits, utilise) != 0;
  // C2S is tested before ACS: a stop here returns before any act warning and before the ACS test,
  // so the user sees one message.
  if (amc && sous_c2s(n, droits, utilise) && !choisi_c2s) {
    // Host programs learn the situation from the flux before billing stops.
    EcrireDroitsPatientPar(fenetre, ZoneCartePatient.donnees, ZoneCartePatient.utilise, droits,
                           utilise);
    return arreter(fenetre,
                   "Situation identifiée à la date de référence indiquant une situation de "
                   "CMU-C"_w1252.c_str(),
                   titre_interrompue());
  }
  if (!choisi_c2s)
    actes(sous_c2s, "Situation identifiée à la date du %s indiquant une situation de CMU-C [%d]"_w1252.c_str());
  // Reached with C2S either chosen or not found at the reference date. The rights are written out
  // before this stop as well.
  if (amc && sous_acs(n, droits, utilise) && !droits_facture) {
    EcrireDroitsPatientPar(fenetre, ZoneCartePatient.donnees, ZoneCartePatient.utilise, droits,
                           utilise);
    return arreter(fenetre,
                   "Situation identifiée à la date de référence indiquant une situation "
                   "d'ACS"_w1252.c_str(),
                   titre_interrompue());
  }
  if (!droits_facture)
    actes(sous_acs, "Situation identifiée à la date du %s indiquant une situation d'ACS [%d]"_w1252.c_str());
  return 0;
}

int32_t Couverture_ControlerCodeCouverture(int64_t fenetre, const uint8_t* droits,
                                           uint64_t utilise) {
  if (type_securise() && sans_situation_reference(droits, utilise))
    return arreter(fenetre,
                   "Code couverture présenté obsolète à la date de référence - effectuer une "
                   "saisie manuelle du patient"_w1252.c_str(),
                   "Erreur de saisie");
  return 0;
}

// Acts in the same case as Couverture_ControlerCodeCouverture, but blanks the codes instead of
// stopping. Returns 1 when that case applies, 0 when the invoice is left alone.
int32_t Couverture_EffacerCodesFacture(const uint8_t* droits, uint64_t utilise) {
  if (!type_securise() || !sans_situation_reference(droits, utilise)) return 0;
  ecrire_code(7, "");
  ecrire_code(8, "");
  return 1;
}

// Works in order: identity of card and rights, third-party payment against closed AMO rights, then
// the invoice codes. Fields 7 and 8 are written last, so that a refusal earlier on leaves the
// invoice unchanged.
int32_t Couverture_ControlerCarte(int64_t fenetre, const uint8_t* carte, uint64_t lc,
                                  const uint8_t* droits, uint64_t ld) {
  const char* erronees = "Données Orbile erronées"_w1252.c_str();
  if (carte == nullptr || droits == nullptr || lc == 0 || ld == 0)
    return arreter(fenetre, "Erreur interne de lecture des cartes", "Données Orbile non allouées"_w1252.c_str());
  const int32_t n = rang();
  struct Paire {
    int32_t g_resume, o_resume, n_resume, g_droits, o_droits, n_droits;
    bool nom;
    const char* message;
  };
  // Each row pairs a card field with its counterpart in the rights. The first four describe the
  // insured and use occurrence 1; the two names belong to the beneficiary and use occurrence `n`
  // on both sides. The first difference found ends the check.
  const Paire paires[] = {
      {4, 1, 2, kGroupeCarte, 1, 8, false, "Numéros d'immatriculation incohérents"_w1252.c_str()},
      {4, 1, 4, kGroupeCarte, 1, 10, false, "Codes régimes incohérents"_w1252.c_str()},
      {4, 1, 5, kGroupeCarte, 1, 11, false, "Codes caisse incohérents"},
      {4, 1, 6, kGroupeCarte, 1, 12, false, "Codes centre incohérents"},
      {5, n, 1, kGroupeBeneficiaire, n, 1, true, "Noms spécifiés incohérents"_w1252.c_str()},
      {5, n, 3, kGroupeBeneficiaire, n, 3, true,
       "Prénoms bénéficiaires spécifiés incohérents"_w1252.c_str()},
  };
  for (const Paire& p : paires) {
    bool a = false, b = false;
    const std::string_view x = champ(p.g_resume, p.o_resume, p.n_resume, carte, lc, &a);
    const std::string_view y = champ(p.g_droits, p.o_droits, p.n_droits, droits, ld, &b);
    if (!a || !b) return arreter(fenetre, "Erreur interne de lecture des cartes", erronees);
    // Numbers must match byte for byte. Names are normalised first, so "Hélène" on one side equals
    // "HELENE" on the other.
    const bool egaux = p.nom ? normalise(x) == normalise(y) : x == y;
    if (!egaux) {
      KOB_Err_Message(fenetre, p.message, erronees, kDrapeauErreur);
      return kStatutIncoherent;
    }
  }
  const uint32_t reference = DateReference();
  const bool amo = Beneficiaire_DroitsAMOReference(n, droits, ld) != 0;
  char trace[64];
  // Gives for example "20240315;O N;" for open AMO rights and closed AMC rights at that date.
  std::snprintf(trace, sizeof trace, "%08u;%c %c;", reference, amo ? 'O' : 'N',
                Beneficiaire_DroitsAMCReference(n, droits, ld) != 0 ? 'O' : 'N');
  Trace_Ecrire(trace);
  const int64_t tiers = nombre_facture(kGroupeEntete, 4);
  // All three are needed: an ADR result present, AMO rights closed at the reference date, and
  // payment code 2 or 3. Closed rights alone do not stop billing.
  if (ADR_Present() != 0 && !amo && (tiers == 2 || tiers == 3))
    return arreter(fenetre,
                   "Droits AMO fermés à la date de référence dans le résultat d'une interrogation "
                   "ADRi\nLe choix du TP AMO n'est pas possible dans ces conditions"_w1252.c_str(),
                   "Erreur de tarification");
  const uint8_t* c = nullptr;
  uint64_t l = 0;
  std::string couverture;
  if (Beneficiaire_CodeCouvertureReference(n, droits, ld, &c, &l) != 0)
    couverture = complete(normalise({reinterpret_cast<const char*>(c), l}), kLargeurCouverture);
  // The service code is mandatory, here and for each act below, whereas a missing coverage code is
  // tolerated.
  if (Beneficiaire_CodeServiceReference(n, droits, ld, &c, &l) == 0)
    return arreter(fenetre, "Erreur code situation en carte à la date de référence"_w1252.c_str(),
                   erronees);
  std::string situation =
      complete(normalise({reinterpret_cast<const char*>(c), l}), kLargeurSituation);
  // Padding makes a code that was read non-empty, so this is true exactly when the reference date
  // gave one. While it stays false, field 7 of the invoice is not touched.
  bool couverture_lue = !couverture.empty();
  for (int32_t i = 1;; ++i) {
    bool present = false;
    const uint32_t d = date_acte(i, &present);
    if (!present) break;
    if (Beneficiaire_CodeCouverture(n, droits, ld, d, &c, &l) != 0) {
      couverture += "+" + complete(normalise({reinterpret_cast<const char*>(c), l}), kLargeurCouverture);
      couverture_lue = true;
    }
    if (Beneficiaire_CodeService(n, droits, ld, d, &c, &l) == 0)
      return arreter(fenetre, "Erreur code situation en carte", erronees);
    // The reference code comes first, then one per act in index order: "12" at the reference date
    // with acts at "12" and "3" gives "0012+0012+0003".
    situation += "+" + complete(normalise({reinterpret_cast<const char*>(c), l}), kLargeurSituation);
  }
  if ((couverture_lue && !ecrire_code(7, couverture)) || !ecrire_code(8, situation))
    return arreter(fenetre, "Erreur interne de lecture des cartes", erronees);
  return 0;
}

uint64_t Beneficiaire_RecopierPeriodesAMC(uint8_t* droits, uint64_t utilise, uint64_t capacite,
                                          const uint8_t* frais, uint64_t lf) {
  // A used length above the capacity would make `capacite - utilise` wrap round to a huge value
  // and defeat the room test below.
  if (droits == nullptr || frais == nullptr || utilise > capacite) return utilise;
  // The fresh reading's beneficiaries: the leading occurrences of 104 that have field 14.
  int32_t nombre = 0;
  for (bool p = true; p; ) {
    champ(kGroupeBeneficiaire, nombre + 1, 14, frais, lf, &p);
    if (p) ++nombre;
  }
  for (int32_t j = 1; j <= nombre; ++j) {
    auto bloc = [j](const uint8_t* z, uint64_t u) {
      // An absent block is returned as an empty range, which the caller skips.
      if (KOB_Struct_exists(kGroupeBeneficiaire, j, z, u) == 0) return std::pair<uint64_t, uint64_t>{u, u};
      return std::pair{KOB_Find_struct(kGroupeBeneficiaire, j, z, u),
                       KOB_Find_struct(kGroupeBeneficiaire, j + 1, z, u)};
    };
    const auto [fd, ff] = bloc(frais, lf);
    // Looked up again for each beneficiary with the current `utilise`, because periods inserted
    // for an earlier one shift the blocks behind it.
    const auto [dd, df] = bloc(droits, utilise);
    if (fd == ff || dd == df) continue;
    const uint8_t* f = frais + fd;
    const uint64_t fl = ff - fd;
    bool pf = false, pd = false;
    // Searching inside the block alone makes occurrence 1 the first of this beneficiary, not of
    // the whole zone.
    const std::string_view of = champ(kGroupeAMC107, 1, 1, f, fl, &pf);
    const std::string_view od = champ(kGroupeAMC107, 1, 1, droits + dd, df - dd, &pd);
    // Periods are copied only between blocks naming the same non-empty value in 107/1; otherwise
    // they could be attached to another AMC.
    if (!pf || !pd || of.empty() || of != od) continue;
    // Rights that already hold a 108 group are left alone, so a second call does not duplicate the
    // periods.
    if (KOB_Struct_exists(kGroupeAMC108, 1, f, fl) == 0 ||
        KOB_Struct_exists(kGroupeAMC108, 1, droits + dd, df - dd) != 0)
      continue;
    uint64_t fin = df;  // the end of block j in the rights zone
    for (int32_t m = 1;; ++m) {
      bool p1 = false, p2 = false;
      // `debut` and `finp` point into `frais` and are used after `droits` has been edited, so the
      // two buffers must not overlap.
      const std::string_view debut = champ(kGroupeAMC108, m, 1, f, fl, &p1);
      if (!p1) break;
      const std::string_view finp = champ(kGroupeAMC108, m, 2, f, fl, &p2);
      // The whole group (head, two coded lengths, both values) must fit, or nothing is written.
      const uint64_t taille = 4 + 10 + debut.size() + finp.size();
      if (taille > capacite - utilise) return utilise;
      int64_t e = KOB_Insert_struct_at(fin, droits, capacite, utilise, kGroupeAMC108, 2);
      if (e == 0) return utilise;
      utilise += static_cast<uint64_t>(e);
      // The slice starts at the new group, which makes it occurrence 1 of 108 there. Each edit
      // changes `utilise`, and the next one needs the updated length.
      e = KOB_Replace_field(kGroupeAMC108, 1, 1, droits + fin, capacite - fin, utilise - fin,
                            debut.data(), debut.size());
      utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + e);
      if (p2) {
        e = KOB_Replace_field(kGroupeAMC108, 1, 2, droits + fin, capacite - fin, utilise - fin,
                              finp.data(), finp.size());
        utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + e);
      }
      // The next copy goes behind this one.
      fin = KOB_Find_struct(kGroupeBeneficiaire, j + 1, droits, utilise);
      // A period without an end field is copied with its start alone, and is the last one taken.
      if (!p2) break;
    }
  }
  return utilise;
}

void ControlesCouverture_Installer() {
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  // The table returned by this first call is completed and handed back at the end, so entries not
  // set here go back as received. Until then the table in the commands' hands is the empty one.
  s.Couverture_ControlerALD = [](int64_t f, uint8_t* d, uint64_t u) {
    return Couverture_ControlerALD(f, d, u);
  };
  s.Couverture_ControlerMaternite = [](int64_t f, uint8_t* d, uint64_t u) {
    return Couverture_ControlerMaternite(f, d, u);
  };
  s.Couverture_ControlerCMUC = [](int64_t f, uint8_t* d, uint64_t u) {
    return Couverture_ControlerC2SACS(f, d, u);
  };
  s.Couverture_ControlerObsolete = [](int64_t f, uint8_t* d, uint64_t u) {
    return Couverture_ControlerCodeCouverture(f, d, u);
  };
  s.Couverture_ControlerDroitsADRi = [](int64_t f, const uint8_t* c, uint64_t lc, uint8_t* d,
                                        uint64_t u) {
    return Couverture_ControlerCarte(f, c, lc, d, u);
  };
  s.Beneficiaire_RecopierPeriodesAMC = Beneficiaire_RecopierPeriodesAMC;
  CommandesFacture_DefinirServices(s);
}
