/*
 * Runs the billing rules on one act of an invoice and gives the result the act entry gets back.
 * Regles_ParActe builds a Passe for the act, then takes one of two series: the short CCAM one or
 * the general one, split into groups of rules run in a fixed order. Each rule asks a predicate
 * through the Passe, which reports a failure and keeps the running result. Many rules also hang on
 * a switch read from table Regles, whose line depends on the series and the speciality. After some
 * dialogs the series tests whether it must stop, and a stop gives 0. Tests can swap predicates by
 * name through a list shared by the whole process.
 */
#include "regles_par_acte.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chargement_frameworks.h"
#include "configuration_demarrage.h"
#include "consultations_ccam.h"
#include "controle_ccam.h"
#include "controles_biologie.h"
#include "controles_lpp.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "forcages.h"
#include "plafonds_dentaires.h"
#include "rapport_regles.h"
#include "regles_generales.h"
#include "ressources.h"
#include "saisie_actes.h"
#include "tables_tab.h"
#include "textes_actes.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kOptionEtablissement = 26;  // built-in option: no fee warnings on CCAM acts
constexpr const char* kTableRegles = "Regles";
// Key of the Regles line for the CCAM series. The general series uses the two-digit speciality as
// its key, so a speciality without digits, which comes out as "00", reads this same line.
constexpr const char* kLigneCCAM = "00";
constexpr std::size_t kTailleLigne = 1024;
constexpr int32_t kChampIndexDEP = 12;  // 1600/12: first character of the DEP item

// Titles.
constexpr std::string_view kTitreTarification = "Erreur de tarification";
constexpr std::string_view kTitreCCAM = "Erreur de tarification CCAM";
constexpr std::string_view kTitreConfiguration = "Erreur de configuration";
constexpr std::string_view kTitreAvertissement = "Avertissement";
constexpr std::string_view kTitreInterne = "Erreur interne - KOB_R";
// Shared by both series. Texts with accents or a typographic apostrophe go through _w1252 to reach
// the dialogs in that code page; pure ASCII texts read the same either way and are passed bare.
constexpr std::string_view kTexteHonorairesConvention =
    "Le montant des honoraires facturés ne respecte pas la convention. Il vous appartient d’en "
    "informer votre patient."_w1252;

// The checks a test may answer in place of the real ones, by name.
struct Remplacements {
  std::vector<std::pair<std::string, PredicatRegle>> controles;
};
// Built on first use, so a replacement can be registered whatever the order in which static
// objects are initialised. The list lasts as long as the process: a test that fills it must clear
// it afterwards.
Remplacements& remplacements() {
  static Remplacements r;
  return r;
}

// Picks the predicate to run. An exact name wins at once, wherever it stands in the list; "*" is
// only remembered and serves when no exact name is found. With "*" and "Acte_ATL" both registered,
// Acte_ATL gets its own replacement and the other checks get the "*" one.
PredicatRegle controle(const char* nom, PredicatRegle reel) {
  PredicatRegle tous = nullptr;
  for (const auto& [n, c] : remplacements().controles) {
    if (n == nom) return c;
    if (n == "*") tous = c;
  }
  return tous != nullptr ? tous : reel;
}

// The checks that are not per-act predicates, in the predicates' form.
int32_t vod_chargee(int32_t, int32_t, int32_t, const uint8_t*, uint64_t) {
  return Handle_VOD() != nullptr;
}
// This adapter and the next ones leave the act number unnamed, since the functions they wrap go by
// group and occurrence alone.
int32_t ccam_connu(int32_t g, int32_t o, int32_t, const uint8_t* z, uint64_t u) {
  return CCAM1_Consulter(g, o, z, u);
}
int32_t ccam_controle(int32_t g, int32_t o, int32_t, const uint8_t* z, uint64_t u) {
  return ControlerCCcam(g, o, z, u);
}
int32_t modificateur_ferie(int32_t g, int32_t o, int32_t, const uint8_t* z, uint64_t u) {
  return Acte_ControlerModificateurF(g, o, z, u);
}
int32_t qualificatif_depassement(int32_t g, int32_t o, int32_t, const uint8_t* z, uint64_t u) {
  return Acte_ControlerDepassementQualifie(g, o, z, u);
}
int32_t honoraires_convention(int32_t g, int32_t o, int32_t, const uint8_t* z, uint64_t u) {
  return Acte_ControlerPlafondDentaire(g, o, z, u);
}
int32_t paniers_dent(int32_t g, int32_t o, int32_t, const uint8_t* z, uint64_t u) {
  return Acte_ControlerPanierDent(g, o, z, u);
}
// The three prescription date rules take just the zone and its length: their answer does not
// depend on which act is being checked.
int32_t date_at_prescription(int32_t, int32_t, int32_t, const uint8_t* z, uint64_t u) {
  return Regle_DateATPrescription(z, u);
}
int32_t date_accident_prescription(int32_t, int32_t, int32_t, const uint8_t* z, uint64_t u) {
  return Regle_DateAccidentDroitCommunPrescription(z, u);
}
int32_t date_maternite_prescription(int32_t, int32_t, int32_t, const uint8_t* z, uint64_t u) {
  return Regle_DateMaternitePrescription(z, u);
}

// The switches of one line of table Regles: column n reads '1' when rule n applies.
class Interrupteurs {
 public:
  // false when the table has no line for the key.
  bool lire(const char* cle) {
    // Zeroed first, so that the part the lookup leaves untouched reads as an empty column and ends
    // the walk below.
    char ligne[kTailleLigne] = {};
    if (Table_ChercherParColonne(cle, 0, kTableRegles, ligne, sizeof ligne) != 1) return false;
    // The line's columns come NUL-separated, ended by an empty one.
    for (const char* c = ligne; c < ligne + sizeof ligne && *c != '\0'; c += std::strlen(c) + 1)
      colonnes_.emplace_back(c);
    return true;
  }
  // Column 0 is the first of the line, so the rule number is the index as it stands. With the
  // columns "00", "1", "0", rule 1 applies, rule 2 does not, and rule 19, past the end, does not
  // either. When lire() found no line, each rule reads as off.
  bool actif(std::size_t n) const { return n < colonnes_.size() && colonnes_[n].front() == '1'; }

 private:
  std::vector<std::string> colonnes_;
};

// One run of the rules on one act: the act, where its reports go and its result so far.
class Passe {
 public:
  Passe(int64_t fenetre, int32_t groupe, int32_t occurrence, int32_t numero, const uint8_t* zone,
        uint64_t utilise)
      : fenetre_(fenetre), groupe_(groupe), occurrence_(occurrence), numero_(numero), zone_(zone),
        utilise_(utilise) {}

  // 1 when the named check passes on the act.
  bool passe(const char* nom, PredicatRegle reel) const {
    // Runs with the current length of the zone, which may have grown since the previous rule if a
    // letter was written in between.
    return controle(nom, reel)(groupe_, occurrence_, numero_, zone_, utilise_) != 0;
  }

  // The answer of the report is combined bit by bit with the result: a 0 fails the act for good,
  // while a 1 leaves the result as it was. A later rule can therefore not bring a failed act back
  // to 1.
  void erreur(std::string_view texte, std::string_view titre = kTitreTarification) {
    resultat_ = Regle_Erreur(fenetre_, acte(texte), std::string(titre)) & resultat_;
  }
  void erreur_code(uint16_t code, std::string_view texte) {
    resultat_ = Regle_ErreurCode(fenetre_, code, acte(texte), std::string(kTitreTarification)) &
                resultat_;
  }
  // A forcible rule: forced, it leaves letter 'C' on the act; otherwise it is reported and the
  // act fails. `arret` when the rules must stop after its dialog.
  enum class Forcage { force, refuse, arret };
  Forcage forcer(uint16_t code, std::string_view texte) {
    const std::string t = acte(texte);
    // The act's group, occurrence and number travel with the letter so that a forcing can be noted
    // on the right act.
    const int32_t r = Regle_ErreurForcable(fenetre_, code, t, std::string(kTitreTarification),
                                           LettreForcage{'C', groupe_, occurrence_, numero_});
    // Must come before any other rule runs: the forcing may have lengthened the invoice, and the
    // old length would cut the new end off.
    relire_zone();
    // The failure is recorded before the stop is tested, so a refusal followed by a stop still
    // leaves the act failed.
    if (r == 0) resultat_ = 0;
    if (Regles_Arret() != 0) return Forcage::arret;
    return r != 0 ? Forcage::force : Forcage::refuse;
  }
  // The same; false when the rules must stop.
  [[nodiscard]] bool forcable(uint16_t code, std::string_view texte) {
    return forcer(code, texte) != Forcage::arret;
  }
  // Tells the user and leaves the result alone. An act with nothing but warnings can still pass,
  // unless a letter that goes with one cannot be written.
  void signalement(std::string_view texte) {
    Regle_Signalement(fenetre_, acte(texte), std::string(kTitreAvertissement));
  }
  // 2 "Oui", 3 "Non"; the default is "Non".
  int32_t question(std::string_view texte, std::string_view titre) {
    return Regle_Question(fenetre_, acte(texte), std::string(titre),
                          kRegleIconeQuestion | kRegleNonParDefaut);
  }
  // A letter on the act; one that the zone has no room for fails the act. The forcing records
  // write into the invoice being built only: an act of another zone takes no letter.
  void lettre(char l) {
    // The pointer comparison is what identifies the invoice being built; a copy with the same
    // content does not match. In that case the letter counts as not written and the act fails, as
    // it does when there is no room.
    const int32_t ecrite = zone_ != nullptr && zone_ == ZoneFacture.donnees
                               ? Acte_NoterForcage(groupe_, occurrence_, numero_, l)
                               : 0;
    relire_zone();
    if (ecrite != 0) return;
    // The trace gives the letter and the act number, since no dialog tells the user why the act
    // failed here.
    std::string trace = "\nLettre de forçage "_w1252.c_str();
    trace += l;
    trace += " non écrite (facture pleine) : acte "_w1252.c_str();
    trace += std::to_string(numero_);
    Fen_AjouterChaine(Fen_Trace(), trace.c_str());
    resultat_ = 0;
  }
  // False when the rules must stop after a dialog.
  [[nodiscard]] static bool continuer() { return Regles_Arret() == 0; }

  void echec() { resultat_ = 0; }
  int32_t resultat() const { return resultat_; }
  int64_t fenetre() const { return fenetre_; }
  int32_t groupe() const { return groupe_; }
  int32_t occurrence() const { return occurrence_; }
  int32_t numero() const { return numero_; }
  const uint8_t* zone() const { return zone_; }
  uint64_t utilise() const { return utilise_; }

 private:
  std::string acte(std::string_view texte) const {
    return Regle_TexteActe(std::string(texte), numero_);
  }
  // A letter written into the invoice being built moves its end: the rules read on over the
  // zone as it now stands.
  void relire_zone() {
    // The length alone is read again: the test has just shown that the address has not moved.
    if (zone_ != nullptr && zone_ == ZoneFacture.donnees) utilise_ = ZoneFacture.utilise;
  }

  int64_t fenetre_;
  int32_t groupe_, occurrence_, numero_;
  // Not owned; it must stay valid for the whole run, as the predicates read it directly.
  const uint8_t* zone_;
  // Not constant over a run, unlike the other details of the act: relire_zone() updates it. Ask
  // utilise() again at each use instead of keeping a copy.
  uint64_t utilise_;
  // Starts at 1 and can only fall to 0.
  int32_t resultat_ = 1;
};

// The function's own name becomes the name a test replaces it by, so renaming a predicate changes
// that key too. Checks run through an adapter give their name by hand, and it can differ from the
// adapter's.
#define PASSE(p, f) (p).passe(#f, f)

// The act's date against the prescription, the invoice, the agreement and the birth; false when
// the act is before the birth.
bool dates_soins(Passe& p) {
  if (!PASSE(p, Acte_DatePrescription))
    p.erreur("Date des soins incompatible avec celle de la prescription");
  if (!PASSE(p, Acte_DateFacture)) p.erreur("Date des soins incompatible avec celle de la FSE");
  if (!PASSE(p, Acte_DateAncienne))
    p.erreur("Date des soins incompatible avec celle de la facture, car trop ancienne");
  if (!PASSE(p, Acte_DateDEPSoins)) p.erreur("Date de DEP incompatible avec celle des soins");
  if (!PASSE(p, Acte_DateDEPPrescription))
    p.erreur("Date de DEP incompatible avec celle de la prescription");
  if (PASSE(p, Acte_DateNaissance)) return true;
  p.erreur("Date des soins incompatible avec la date de naissance du bénéficiaire"_w1252);
  return false;
}

// The first three tests are preconditions of the rest: library, setting, then code known. Each one
// leaves with 0 whatever its report answered, since the later checks would have no usable act to
// work on.
int32_t sequence_ccam(Passe& p) {
  if (!p.passe("VOD_Chargee", vod_chargee)) {
    p.erreur("Bibliothèque VOD non disponible"_w1252, kTitreConfiguration);
    return 0;
  }
  if (Configuration_Reglages().ccam == 0) {
    p.erreur("CCAM desactivée pour une prestation CCAM"_w1252, kTitreCCAM);
    return 0;
  }
  if (!p.passe("CCAM1_Consulter", ccam_connu)) {
    p.erreur("Code CCAM incorrect ou inexistant", kTitreCCAM);
    return 0;
  }
  Interrupteurs regles;
  // The return value is not used: without a "00" line, rules 19, 20, 25 and 28 are skipped and the
  // unswitched checks still run.
  regles.lire(kLigneCCAM);
  if (!p.passe("CCAM_ControlerModificateurFerie", modificateur_ferie))
    p.erreur("Modificateur férié incompatible avec la date d'exécution (RC11)"_w1252, kTitreCCAM);
  if (regles.actif(19) && !PASSE(p, Acte_HonorairesGratuit))
    p.erreur("Montant des honoraires incorrect pour un acte gratuit");
  if (regles.actif(20) && !PASSE(p, Acte_QualificatifTable7)) {
    // Not forced, this rule ends the CCAM series.
    if (p.forcer(0x2125, "Qualificatif de la dépense incorrect pour cet acte"_w1252) !=
        Passe::Forcage::force)
      return 0;
  }
  if (!PASSE(p, Acte_CoefficientCCAM)) p.erreur("Coefficient ou Quantité incorrect en CCAM"_w1252);
  // With the option present, neither the three warnings nor their letters '6' and 'C' occur, so
  // none of them can fail the act through a letter that does not fit.
  if (Ressource_Existe(kOptionEtablissement) == 0) {
    if (!p.passe("CCAM_ControlerQualificatifDepassement", qualificatif_depassement))
      p.signalement(
          "Qualificatif de la dépense peut-être incorrect sur dépassement d'honoraires"_w1252);
    // The general series uses the same name, so a single replacement answers for both. Here the
    // warning also leaves a letter '6' on the act; there it leaves none.
    if (!p.passe("Acte_ControlerHonorairesConvention", honoraires_convention)) {
      p.signalement(kTexteHonorairesConvention);
      p.lettre('6');
    }
    if (!p.passe("CCAM_ControlerPaniersDent", paniers_dent)) {
      p.signalement(
          "Incohérence des paniers de soins (panachage des paniers de soins sur une même dent)."_w1252);
      p.lettre('C');
    }
  }
  if (!PASSE(p, Acte_QualificatifAME))
    p.erreur("Qualificatif de la dépense incorrect pour l'A.M.E."_w1252);
  if (regles.actif(25) && !PASSE(p, Acte_DateAT))
    p.erreur("Date d'événement postérieure à celle des soins pour le cas d'accident du travail"_w1252);
  if (!PASSE(p, Acte_DateAccidentDroitCommun))
    p.erreur(
        "Date d'événement postérieure à celle des soins pour le cas d'accident de droit commun"_w1252);
  if (regles.actif(28) && !PASSE(p, Acte_DateMaternite))
    p.erreur(
        "Date d'événement postérieure à celle des soins pour le cas d'assurance maternité"_w1252);
  if (!PASSE(p, Acte_ChronologieDates)) p.erreur("Chronologie des dates de soins non respectée"_w1252);
  // The birth date ends the CCAM series.
  if (!dates_soins(p)) return 0;
  return p.resultat();
}

// The invoice speciality (1120/6) on two digits.
std::string specialite_facture(const uint8_t* zone, uint64_t utilise) {
  const std::string s =
      Regles_Champ(zone, utilise, zone_facture::kPraticien, 1, zone_facture::champ::kPraticienSpecialite, 8);
  int32_t n = 0;
  for (const char c : s) n = (c >= '0' && c <= '9') ? n * 10 + (c - '0') : n;
  char cle[8];
  std::snprintf(cle, sizeof cle, "%02d", static_cast<int>(n % 100));
  return cle;
}

// Field 12 of the act's index entry (the 1600 that names its group and occurrence).
std::string index_dep(const Passe& p) {
  for (const ActeRegles& a : Regles_Actes(p.zone(), p.utilise()))
    if (a.groupe == p.groupe() && a.occurrence == p.occurrence())
      return Regles_Champ(p.zone(), p.utilise(), zone_facture::kActe, a.index, kChampIndexDEP, 8);
  return {};
}

// The rules of an act that is not CCAM; false when they must stop at once.
bool regles_codes(Passe& p, const Interrupteurs& regles) {
  if (!PASSE(p, Acte_CodeFin))
    p.erreur_code(0x2132,
                  "Code prestation ne pouvant être saisi directement (utiliser les codes fins)"_w1252);
  if (!PASSE(p, Acte_CodeAutomatique))
    p.erreur_code(
        0x2132, "Code prestation ne pouvant être saisi directement (car générés automatiquement)"_w1252);
  if (regles.actif(1)) {
    // Kept because it decides two things. If the speciality check fails, table 1 tells an unknown
    // code (0x2101, the series ends) from a known one the speciality may not use (0x2102, can be
    // forced). If it passes, only the user-defined forced code is left to look at.
    const bool specialite = PASSE(p, Acte_SpecialiteTable2);
    if (!specialite && !PASSE(p, Acte_CodeTable1)) {
      p.erreur_code(0x2101,
                    "Le code d'acte spécifié n'est actuellement pas répertorié."
                    "\nEn cas de besoin impératif et à titre provisoire,"
                    "\nil est possible d'inclure un nouveau code en éditant les tables 1 à 7."
                    "\n--> Utiliser l'éditeur de nouvel acte."_w1252);
      return false;
    }
    if (!specialite) {
      if (!p.forcable(0x2102, "Acte incompatible avec la spécialité du praticien"_w1252)) return false;
    } else if (PASSE(p, Acte_CodeUtilisateurForce)) {
      p.signalement("Acte défini par l'utilisateur et faisant l'objet d'un forçage"_w1252);
      p.lettre('A');
    }
  }
  if (PASSE(p, Acte_ForcageTable4)) p.lettre('C');
  return true;
}

// The pattern used from here on reads left to right: switch on, check failed, then the forcing
// dialog. False comes back only when that dialog asks for a stop; a forced or refused rule goes on
// to the next one.
bool regles_contexte(Passe& p, const Interrupteurs& regles) {
  if (regles.actif(2) && !PASSE(p, Acte_QualiteTable3) &&
      !p.forcable(0x2103, "Acte incompatible avec la qualité du bénéficiaire"_w1252))
    return false;
  if (regles.actif(3) && !PASSE(p, Acte_NatureTable4) &&
      !p.forcable(0x2104, "Acte incompatible avec la nature d'assurance"))
    return false;
  // Shares switch 3, code and text with the rule above, so an act failing both checks brings up
  // the same dialog twice.
  if (regles.actif(3) && !PASSE(p, Acte_ATL) &&
      !p.forcable(0x2104, "Acte incompatible avec la nature d'assurance"))
    return false;
  if (regles.actif(5) && !PASSE(p, Acte_PrescriptionTable4) &&
      !p.forcable(0x2106, "Prescription nécessaire"_w1252))
    return false;
  if (regles.actif(6) && !PASSE(p, Facture_PrescriptionPresente))
    p.erreur_code(0x2107, "Prescription nécessaire"_w1252);
  if (regles.actif(8) && !PASSE(p, Facture_ClePrescripteur))
    p.erreur_code(0x2109, "Clé du numéro de prescripteur incorrecte"_w1252);
  if (regles.actif(9) && !PASSE(p, Acte_CoefficientTable4) &&
      !p.forcable(0x2110, "Coefficient de l'acte incorrect"))
    return false;
  // The question is skipped when the DEP field starts with 'N'. An empty field gives an empty
  // substr, which differs from "N", so the user is asked.
  if (!PASSE(p, Acte_DEPTable6) && index_dep(p).substr(0, 1) != "N") {
    // "Oui" confirms that a DEP is needed and reports the error; "Non", the default, lets the act
    // through without a letter.
    if (p.question("Une D.E.P. est-elle nécessaire ?"_w1252,
                   "A priori, cet acte nécessite une D.E.P."_w1252) == 2)
      p.erreur_code(0x2111, "DEP nécessaire"_w1252);
    if (!Passe::continuer()) return false;
  }
  if (regles.actif(12) && !PASSE(p, Acte_AgrementTableR10))
    p.erreur_code(0x2112, "Numéro d'agrément d'appareil manquant pour ce Forfait Technique"_w1252);
  if (regles.actif(13) && !PASSE(p, Acte_ForfaitsKFAKFB))
    p.erreur_code(0x2113, "Forfaits KFA ou KFB incompatibles");
  if (!PASSE(p, Acte_MTCKCC)) p.erreur_code(0x2114, "Actes MTC et KCC avec coefficients non égaux"_w1252);
  return true;
}

bool regles_deplacements_majorations(Passe& p, const Interrupteurs& regles) {
  // Neither a switch nor a predicate applies here: an act numbered 1 in one of these two groups
  // has no act before it to which the allowance could belong.
  if ((p.groupe() == zone_facture::kDetailActe1620 ||
       p.groupe() == zone_facture::kDetailIndemnites) &&
      p.numero() == 1)
    p.erreur_code(0x2115, "Indemnité de déplacement incorrectement positionnée dans la facture"_w1252);
  if (regles.actif(14) && !PASSE(p, Acte_DeplacementPrestation) &&
      !p.forcable(0x2116,
                  "Indemnité de déplacement incompatible avec la prestation, ou bien ordre des actes inadéquat"_w1252))
    return false;
  if (!PASSE(p, Acte_DeplacementLieu))
    p.erreur_code(0x2117, "Indemnité de déplacement incompatible avec le lieu d'exécution"_w1252);
  if (!PASSE(p, Acte_QualificatifLieu))
    p.erreur_code(0x2118, "Qualificatif de dépense incompatible avec le lieu d'exécution"_w1252);
  if (regles.actif(17) && !PASSE(p, Acte_MajorationTable4) &&
      !p.forcable(0x2119, "Majoration non autorisée"_w1252))
    return false;
  if (!PASSE(p, Acte_DeuxiemeMajoration)) p.erreur_code(0x2120, "Deuxième majoration non autorisée"_w1252);
  if (regles.actif(17) && !PASSE(p, Acte_MajorationUrgence) &&
      !p.forcable(0x2121, "Majoration d'urgence non autorisée"_w1252))
    return false;
  if (!PASSE(p, Acte_MajorationPrevention))
    p.erreur_code(0x2122, "Majoration non autorisée dans le cadre d'un dispositif de prévention"_w1252);
  if (regles.actif(18) && !PASSE(p, Acte_DimancheFerie)) {
    // "Non" means the day is not a local holiday either, and only then is forcing offered. "Oui"
    // accepts the surcharge and leaves no letter.
    if (p.question("Est-ce un jour férié local ?"_w1252,
                   "A priori, il ne s'agit pas d'un dimanche ou d'un jour férié"_w1252) == 3 &&
        !p.forcable(0x2123, "Majoration de dimanche ou jour férié non valide"_w1252))
      return false;
    // forcable() has already tested the stop after a "Non"; this covers the "Oui" path, where the
    // question was the only dialog.
    if (!Passe::continuer()) return false;
  }
  if (!PASSE(p, Acte_AgeTableRa)) p.erreur("Acte incompatible avec l'âge du bénéficiaire"_w1252);
  if (!PASSE(p, Acte_MDFerie))
    p.erreur("Acte incompatible avec la majoration de dimanche ou jour férié"_w1252);
  return true;
}

// Most failures here are plain errors that let the series continue. Rule 20 and the two
// third-party payment checks are the places where it can stop.
bool regles_honoraires_dates(Passe& p, const Interrupteurs& regles) {
  if (regles.actif(19) && !PASSE(p, Acte_HonorairesGratuit))
    p.erreur("Montant des honoraires incorrect pour un acte gratuit");
  if (regles.actif(20) && !PASSE(p, Acte_QualificatifTable7) &&
      !p.forcable(0x2125, "Qualificatif de la dépense incorrect pour cet acte"_w1252))
    return false;
  if (!PASSE(p, Acte_TableCMU)) p.erreur_code(0x2126, "Acte réservé aux bénéficiaires de la CMU-C"_w1252);
  if (!PASSE(p, Acte_MajorationDE)) p.erreur("Acte incompatible avec la majoration DE sur l'acte CS");
  if (regles.actif(23) && !PASSE(p, Facture_DateNumeroAT))
    p.erreur("Date ou numéro non définis pour le cas d'accident du travail"_w1252);
  if (regles.actif(24) && !PASSE(p, Facture_CleNumeroAT))
    p.erreur("Clé du numéro d'accident du travail incorrecte"_w1252);
  if (regles.actif(25) && !PASSE(p, Acte_DateAT))
    p.erreur("Date d'événement postérieure à celle des soins pour le cas d'accident du travail"_w1252);
  if (!p.passe("Regle_DateATPrescription", date_at_prescription))
    p.erreur(
        "Date d'événement postérieure à celle de la prescrition pour le cas d'accident du travail"_w1252);
  if (!PASSE(p, Acte_DateAccidentDroitCommun))
    p.erreur(
        "Date d'événement postérieure à celle des soins pour le cas d'accident de droit commun"_w1252);
  if (!p.passe("Regle_DateAccidentDroitCommunPrescription", date_accident_prescription))
    p.erreur(
        "Date d'événement postérieure à celle de la prescription pour le cas d'accident de droit commun"_w1252);
  if (regles.actif(26) && !PASSE(p, Acte_TiersPayantCoordonne)) {
    p.erreur("Contexte tiers payant incompatible de la disposition réglementaire"_w1252);
    // A plain error does not look at the stop by itself, so it is tested here before the next
    // check can open another dialog.
    if (!Passe::continuer()) return false;
  }
  if (!PASSE(p, Acte_TiersPayantTable2p)) {
    p.erreur("Contexte tiers payant incompatible avec l'acte"_w1252);
    if (!Passe::continuer()) return false;
  }
  if (regles.actif(27) && !PASSE(p, Facture_DateMaternite))
    p.erreur("Date non définie pour le cas d'assurance maternité"_w1252);
  if (regles.actif(28) && !PASSE(p, Acte_DateMaternite))
    p.erreur(
        "Date d'événement postérieure à celle des soins pour le cas d'assurance maternité"_w1252);
  if (!p.passe("Regle_DateMaternitePrescription", date_maternite_prescription))
    p.erreur(
        "Date d'événement postérieure à celle de la prescription pour le cas d'assurance maternité"_w1252);
  if (regles.actif(29) && !PASSE(p, Acte_ForfaitDentaireCMU))
    p.erreur("Forfait dentaire pour CMU non associable à ce code ou mal positionné"_w1252);
  return true;
}

bool regles_associations_honoraires(Passe& p, const Interrupteurs& regles) {
  if (regles.actif(37) && !PASSE(p, Acte_AssociationsObligatoires)) {
    p.erreur_code(0x2127, "Actes devant être obligatoirement associés"_w1252);
    if (!Passe::continuer()) return false;
  }
  if (!PASSE(p, Acte_AssociationsInterdites)) {
    p.erreur_code(0x2128, "Actes incompatibles entre eux");
    if (!Passe::continuer()) return false;
  }
  if (!PASSE(p, Acte_ContratTarifaireTable2b))
    p.erreur_code(0x2129, "Code prestation incompatible avec le contrat tarifaire du PS");
  if (!PASSE(p, Acte_CoefficientQuantite)) p.erreur("Coefficient ou Quantité incorrect"_w1252);
  if (!PASSE(p, Acte_QualificatifHN))
    p.erreur("Qualificatif de la dépense incorrect pour un acte HN"_w1252);
  if (!PASSE(p, Acte_HonorairesHN)) p.erreur("Montant des honoraires incorrect pour un acte HN");
  if (!PASSE(p, Acte_Depassement))
    p.erreur_code(0x2130,
                  "Montant des honoraires incorrect par rapport au contexte PS et/ou Bénéficiaire des Soins"_w1252);
  if (!PASSE(p, Acte_TarifOpposable))
    p.erreur_code(0x2130,
                  "Montant des honoraires incorrect par rapport à des actes qui ne sont facturables qu'à tarif opposable"_w1252);
  if (!p.passe("Acte_ControlerHonorairesConvention", honoraires_convention)) {
    p.signalement(kTexteHonorairesConvention);
    if (!Passe::continuer()) return false;
  }
  if (!PASSE(p, Acte_PrixLimiteVente)) {
    p.signalement(
        "Le prix de vente facturé ne respecte pas le prix limite de vente. Il vous appartient d’en "
        "informer votre patient."_w1252);
    // The letter is written before the stop is tested, so it stays on the act even if the user
    // ends the rules at this warning.
    p.lettre('6');
    if (!Passe::continuer()) return false;
  }
  return true;
}

// Has no return value because nothing in it stops the series: the failures gather in the Passe,
// and the two checks that follow run in any case. For the same reason the answer of dates_soins()
// is dropped, its error being already counted.
void regles_qualificatifs_dates(Passe& p) {
  if (!PASSE(p, Acte_QualificatifCMU))
    p.erreur("Qualificatif de la dépense incorrect pour un acte en CMU"_w1252);
  if (!PASSE(p, Acte_QualificatifAME))
    p.erreur("Qualificatif de la dépense incorrect pour l'A.M.E."_w1252);
  if (!PASSE(p, Acte_QualificatifForfaitDentaire))
    p.erreur("Qualificatif de la dépense incorrect pour un acte de forfait dentaire"_w1252);
  if (!PASSE(p, Acte_QualificatifRefusDEP))
    p.erreur("Qualificatif de dépense incompatible avec le refus de D.E.P."_w1252);
  if (!PASSE(p, Acte_LieuTabllieu)) p.erreur("Lieu d'exécution incompatible avec le code d'acte"_w1252);
  if (!PASSE(p, Acte_ZoneIK)) p.erreur("Indemnités kilométriques incompatibles avec la zone du PS"_w1252);
  if (!PASSE(p, Acte_AgrementPS)) p.erreur("Incompatibilité de l'acte avec l'agrément du PS"_w1252);
  if (!PASSE(p, Acte_ChronologieDates)) p.erreur("Chronologie des dates de soins non respectée"_w1252);
  if (!PASSE(p, Acte_OrdreDeplacement)) p.erreur("Ordre des actes en déplacement non respecté"_w1252);
  if (!PASSE(p, Acte_DeplacementRedondant)) p.erreur("Indemnités de déplacement redondantes"_w1252);
  dates_soins(p);
}

int32_t sequence_generale(Passe& p, const char* profil) {
  if (!p.passe("ControlerCCcam", ccam_controle)) p.erreur_code(0x2100, "Obligation de codage CCAM");
  Interrupteurs regles;
  // A missing line is reported, but the series continues with its switches off: the checks that
  // depend on none still run.
  if (!regles.lire(specialite_facture(p.zone(), p.utilise()).c_str()))
    p.erreur("Réponse spec dans la table Regles"_w1252, kTitreInterne);
  Fen_AjouterChaine(Fen_Trace(), "\nRègles par acte"_w1252.c_str());
  if (!regles_codes(p, regles)) return 0;
  // The || keeps the groups in order and skips the remaining ones as soon as one returns false.
  // The act then gets 0 even if no rule had failed so far, for instance after a stop on a simple
  // warning.
  if (!regles_contexte(p, regles) || !regles_deplacements_majorations(p, regles) ||
      !regles_honoraires_dates(p, regles) || !regles_associations_honoraires(p, regles))
    return 0;
  regles_qualificatifs_dates(p);
  // This check and the LPP one run even when the act has already failed. They can lower the result
  // but not restore it, and they receive the length as it stands after the letters written above.
  if (Acte_ControlerCodageBiologie(p.fenetre(), p.groupe(), p.occurrence(), p.numero(), p.zone(),
                                   p.utilise()) == 0)
    p.echec();
  if (LPP_ControlerActe(p.fenetre(), p.groupe(), p.occurrence(), p.numero(), p.zone(),
                        p.utilise()) == 0)
    p.echec();
  // The profile takes part only at this point. The early returns above and the CCAM series give
  // their result without it.
  return Regles_Resultat(p.resultat(), profil);
}

}  // namespace

// Each call starts from a new Passe, so a failure on one act does not carry over to the next. The
// nature of the act is read from the zone, and for a CCAM act the profile is not used.
int32_t Regles_ParActe(int64_t fenetre, int32_t groupe, int32_t occurrence, int32_t numero,
                       const uint8_t* zone, uint64_t utilise, const char* profil) {
  Passe p(fenetre, groupe, occurrence, numero, zone, utilise);
  if (Acte_EstCCAMZone(groupe, occurrence, zone, utilise) != 0) return sequence_ccam(p);
  return sequence_generale(p, profil);
}

void ReglesParActe_Installer() {
  // The table is obtained by setting an empty one, then put back with a single entry changed, so
  // that services installed by others are kept. Both calls are needed: the second one is what puts
  // the rules in place.
  ServicesSaisieActes s = SaisieActes_DefinirServices(ServicesSaisieActes{});
  s.Regles_ParActe = Regles_ParActe;
  SaisieActes_DefinirServices(s);
}

// A null name is ignored. Registering a name again replaces its predicate in place, so the list
// holds one entry per name; "*" is stored like any other and gets its meaning in controle().
void ReglesParActe_RemplacerControle(const char* nom, PredicatRegle c) {
  if (nom == nullptr) return;
  auto& liste = remplacements().controles;
  for (auto& [n, existant] : liste)
    if (n == nom) {
      existant = c;
      return;
    }
  liste.emplace_back(nom, c);
}

// Removes the "*" entry along with the named ones, after which the real checks answer again.
void ReglesParActe_ReinitialiserPourTests() { remplacements().controles.clear(); }
