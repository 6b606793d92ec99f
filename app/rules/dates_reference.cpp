/*
 * Works out, from the act dates, the prescription and the speciality found in ZoneFacture, the
 * dates an invoice is judged at, and keeps them in the beneficiary's section of the main profile.
 * Beneficiaire_DefinirDatesReference takes the bounds of the act dates, picks a reference, a
 * reading and a complementary-cover date by case, then stores them, asking the user where closed
 * rights must be forced. LPP_ControlerSituations uses the same bounds to refuse an invoice whose
 * situation codes differ between two dates. DatesReference_Installer must run before the invoice
 * commands can reach either of them.
 */
#include "dates_reference.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "beneficiaires.h"
#include "chemins.h"
#include "codes_lpp.h"
#include "commandes_facture.h"
#include "couverture.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogues_dates.h"
#include "etat_cartes.h"
#include "fenetres_texte.h"
#include "forcages.h"
#include "profils.h"
#include "rapport_regles.h"
#include "specialites.h"
#include "tables_dentaires.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using namespace zone_facture;
using thelvane::cp1252::operator""_w1252;

namespace {

// The first eight characters of a text as an AAAAMMJJ number; 0 when they are not digits.
uint32_t date_nombre(const std::string& t) {
  // 0 stands for "no date" throughout. Characters past the eighth are ignored: "202606150000"
  // gives 20260615.
  if (t.size() < 8) return 0;
  for (std::size_t i = 0; i < 8; ++i)
    if (t[i] < '0' || t[i] > '9') return 0;
  return static_cast<uint32_t>(std::strtoul(t.substr(0, 8).c_str(), nullptr, 10));
}

std::string lire_champ(int32_t g, int32_t o, int32_t n) {
  return Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, g, o, n);
}
// The length found is not looked at, so an empty field that is found counts as present.
bool present(int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  return ZoneFacture.donnees != nullptr &&
         KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0;
}
// Only the first character is tested and strtoll stops at the first non-digit: "12A" gives 12,
// while an empty text or a leading sign or blank gives 0. The result is thus never negative.
int64_t nombre(const std::string& t) {
  return t.empty() || t[0] < '0' || t[0] > '9' ? 0 : std::strtoll(t.c_str(), nullptr, 10);
}

// The prescription date: 1211/3, else 1213/4, else 1214/4.
uint32_t date_prescription() {
  // Presence decides, not validity: a 1211/3 that is there but is no date gives 0 without trying
  // the next groups.
  if (present(kPrescripteurLiberal, 1, 3)) return date_nombre(lire_champ(kPrescripteurLiberal, 1, 3));
  if (present(kPrescripteurSalarie, 1, 4)) return date_nombre(lire_champ(kPrescripteurSalarie, 1, 4));
  if (present(kPrescripteurBenevole, 1, 4)) return date_nombre(lire_champ(kPrescripteurBenevole, 1, 4));
  return 0;
}

// The static string keeps the returned pointer valid after the call and converts the accented name
// to CP1252 once.
const char* section() {
  static const std::string s = "Bénéficiaire"_w1252.c_str();
  return s.c_str();
}
const char* cle_reference() {
  static const std::string s = "Date_référence"_w1252.c_str();
  return s.c_str();
}
int32_t rang() {
  return static_cast<int32_t>(GetPrivateProfileInt(section(), "Rang", 1, Chemin_ProfilPrincipal()));
}
// A stored "JJ/MM/AA" date as AAAAMMJJ; 0 when missing.
uint32_t lire_date(const char* cle) {
  char lu[16] = {};
  GetPrivateProfileString(section(), cle, "", lu, sizeof lu, Chemin_ProfilPrincipal());
  if (lu[0] == '\0') return 0;
  char d[16] = {};
  DateJJMMAAVersAAAAMMJJ(lu, d);
  return date_nombre(d);
}
// The century is dropped here (20260615 becomes "15/06/26"), so lire_date depends on the reverse
// conversion to choose it again.
std::string jjmmaa(uint32_t date) {
  char a[16], j[16] = {};
  std::snprintf(a, sizeof a, "%08u", date);
  DateAAAAMMJJVersJJMMAA(a, j);
  return j;
}
// A null value makes WritePrivateProfileString delete the key, so writing 0 removes the date and
// lire_date then gives 0.
void ecrire_date(const char* cle, uint32_t date) {
  WritePrivateProfileString(section(), cle, date == 0 ? nullptr : jjmmaa(date).c_str(), Chemin_ProfilPrincipal());
}

bool type_gim() {
  const char t = LettreModeFonctionnement();
  return t == 'G' || t == 'I' || t == 'M';
}

// The selected beneficiary's first AMO period (group 106 of its block) has 106/4 absent or not
// empty.
bool condition_service(const uint8_t* droits, uint64_t longueur) {
  if (!type_gim()) return true;
  if (droits == nullptr) return true;
  const uint64_t debut = KOB_Find_struct(droits::kBeneficiaire, rang(), droits, longueur);
  if (debut >= longueur) return true;
  // The search for the next beneficiary starts one byte further so as not to find this one again,
  // and its result counts from there. With debut 200 and the next block at 500, suite is 299 and
  // fin is 201 + 299 = 500. Without this bound, 106/4 could be read from another beneficiary.
  const uint64_t suite = debut + 1 < longueur
                             ? KOB_Find_struct(droits::kBeneficiaire, 1, droits + debut + 1, longueur - debut - 1)
                             : 0;
  const uint64_t fin = debut + 1 < longueur ? debut + 1 + suite : longueur;
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(106, 1, 4, droits + debut, fin - debut, &d, &l) == 0) return true;
  return l != 0;
}

void tracer(int64_t fenetre, const std::string& t) { Fen_AjouterChaine(fenetre, t.c_str()); }

// Returned by reference so that DatesReference_DefinirDialogueAMC can replace the dialog in place.
DialogueDateAMC& dialogue_amc() {
  static DialogueDateAMC d = Facture_ControlerDateReferenceAMC;
  return d;
}

// The forcing question of closed complementary rights; false when a stop was requested.
bool forcer_droits_amc(int64_t fenetre, const std::string& texte) {
  const int32_t r = Regle_Question(fenetre, texte, "Mutuelle ou complémentaire impossible - forçage de droits"_w1252.c_str(),
                                   kRegleNonParDefaut);
  // Answer 2 forces the rights: the "D" put in the flags is what droits_forces reads on a later
  // pass, which spares the user the same question. Any other answer leaves the flags alone, and
  // still returns true unless a stop is pending.
  if (r == 2) {
    ZoneFacture.utilise += KOB_Replace_field(kDrapeaux, 1, 9, ZoneFacture.donnees, ZoneFacture.capacite,
                                             ZoneFacture.utilise, "D", 1);
    Facture_NoterForcage('D');
  }
  return Regles_Arret() == 0;
}

}  // namespace

// The outputs are left untouched when no dated act is found, so callers set them to 0 first.
void Actes_BornesDates(const uint8_t* zone, uint64_t utilise, int32_t n, uint32_t* plus_petite,
                       uint32_t* plus_grande) {
  if (zone == nullptr || plus_petite == nullptr || plus_grande == nullptr) return;
  bool une = false;
  uint32_t mini = 0, maxi = 0;
  for (int32_t o = n <= 1 ? 1 : n - 1;; ++o) {
    const std::string t = Regles_Champ(zone, utilise, kDetailActe, o, RoleDetail(kDetailActe, Role::date));
    const uint32_t d = date_nombre(t);
    if (d == 0) break;
    mini = une ? std::min(mini, d) : d;
    maxi = une ? std::max(maxi, d) : d;
    une = true;
  }
  if (!une) return;
  *plus_petite = mini;
  *plus_grande = maxi;
}

int32_t LPP_ControlerSituations(int64_t fenetre, const uint8_t* droits, uint64_t longueur) {
  if (type_gim()) return 0;
  if (EstSpecialitePH(static_cast<int32_t>(nombre(lire_champ(kPraticien, 1, 6)))) == 0) return 0;
  if (LPP_ClasserTypeR(ZoneFacture.donnees, ZoneFacture.utilise) != 3) return 0;
  uint32_t mini = 0, maxi = 0;
  Actes_BornesDates(ZoneFacture.donnees, ZoneFacture.utilise, 1, &mini, &maxi);
  const uint32_t prescription = date_prescription();
  const int32_t r = rang();
  // Compares one code at the last act date and at the prescription date, length included. A lookup
  // that fails on either date counts as a difference, and so leads to the refusal.
  const auto meme = [&](auto lire) {
    const uint8_t *a = nullptr, *b = nullptr;
    uint64_t la = 0, lb = 0;
    return lire(r, droits, longueur, maxi, &a, &la) != 0 && lire(r, droits, longueur, prescription, &b, &lb) != 0 &&
           std::string(reinterpret_cast<const char*>(a), la) == std::string(reinterpret_cast<const char*>(b), lb);
  };
  if (droits != nullptr && meme(Beneficiaire_CodeCouverture) && meme(Beneficiaire_CodeService)) return 0;
  Regle_Erreur(fenetre,
               "Différents types de codage LPP référençant des codes situations incompatibles au sein d'une même facture"_w1252.c_str(),
               "Impossible d'émettre une seule FSE dans ce cas"_w1252.c_str());
  return 1;
}

// relecture may be null and is only ever cleared here, never set, so the caller gives its starting
// value.
int32_t Beneficiaire_DefinirDatesReference(int64_t fenetre, const uint8_t* droits, uint64_t longueur,
                                           int32_t* relecture) {
  int32_t relire_local = 0;
  int32_t& relire = relecture != nullptr ? *relecture : relire_local;
  // Removed first, so that each early return leaves no Date_ref from an earlier invoice.
  WritePrivateProfileString(section(), "Date_ref", nullptr, Chemin_ProfilPrincipal());
  const bool condition = condition_service(droits, longueur);
  if (present(kIdentification, 1, 6) && !lire_champ(kIdentification, 1, 6).empty()) return 1;

  const int32_t specialite = static_cast<int32_t>(nombre(lire_champ(kPraticien, 1, 6)));
  const int32_t regime = static_cast<int32_t>(nombre(lire_champ(kCaisse, 1, 1)));
  bool serie = nombre(lire_champ(kDrapeaux, 1, 3)) != 0;
  uint32_t mini = 0, maxi = 0;
  Actes_BornesDates(ZoneFacture.donnees, ZoneFacture.utilise, 1, &mini, &maxi);
  if (mini == 0 && maxi == 0) return 1;

  const uint32_t reference = DateReference();
  const uint32_t lecture_stockee = lire_date("Date_lecture");
  // 0 when no reading date was stored yet; a changed reference date can also bring it down to 0
  // below.
  int32_t resultat = lecture_stockee == 0 ? 0 : 1;

  const bool ph = EstSpecialitePH(specialite) != 0, am = EstSpecialiteAM(specialite) != 0;
  const int32_t type_r = ph ? LPP_ClasserTypeR(ZoneFacture.donnees, ZoneFacture.utilise) : -1;
  // Must come before isole and the choice of dates, which both depend on serie. Type -1 keeps
  // other specialities out of the PH cases.
  if (EstSpecialiteLB(specialite) != 0 || (ph && (type_r == 0 || type_r == 2))) serie = true;
  const bool isole = (ph && type_r == 1) || (am && serie);

  const uint32_t prescription = date_prescription();
  const uint32_t prescription_1212 = present(kPrescription, 1, 1) ? date_nombre(lire_champ(kPrescription, 1, 1)) : 0;
  // r is the reference date, l the reading date and a the date for Date_ref, where 0 means none.
  uint32_t r = 0, l = 0, a = 0;
  std::string cas;
  const bool dentaire = Facture_AActeDentaire() != 0;
  if ((regime == 4 && !serie && mini == maxi) || dentaire) {
    if (dentaire) {
      // Acts on 10 and 15 June without a 1212 date give r = a = 15 June and l = 10 June.
      r = maxi;
      l = prescription_1212 != 0 ? prescription_1212 : mini;
      a = r;
      cas = "\n\nDates : max : ";
    } else {
      r = l = a = mini;
      cas = "\n\nDates : min : ";
    }
  } else if (isole || prescription == 0) {
    r = mini;
    l = prescription_1212 != 0 ? prescription_1212 : r;
    a = serie ? r : 0;
    cas = serie ? "\n\nDates : série -> min : "_w1252.c_str() : "\n\nDates : isolés -> min : "_w1252.c_str();
  } else {
    // Prescription on 1 June, acts on 10 and 15 June: all three dates are 1 June. With a single
    // act date and no series, a stays 0.
    r = l = prescription;
    a = serie || mini != maxi ? r : 0;
    cas = serie || mini != maxi ? "\n\nDates : prescription - série : "_w1252.c_str()
                                : "\n\nDates : prescription - isolés : "_w1252.c_str();
  }
  tracer(fenetre, cas + jjmmaa(r));

  if (l != lecture_stockee) {
    ecrire_date("Date_lecture", l);
    // The reread request is dropped only if the reading date moves later or none was stored; with
    // an earlier date it stays as the caller set it.
    if (l >= lecture_stockee) relire = 0;
  }
  // The new date is stored even when condition is false; only the result then keeps its value.
  if (r != reference) {
    if (condition) resultat = 0;
    ecrire_date(cle_reference(), r);
    if (l == lecture_stockee) relire = 0;
    tracer(fenetre, "\nDate de référence : "_w1252.c_str() + jjmmaa(r));
  }

  const int64_t tiers_payant = nombre(lire_champ(kDrapeaux, 1, 4));
  const bool droits_forces = lire_champ(kDrapeaux, 1, 9) == "D";
  const int64_t drapeaux = nombre(lire_champ(kDrapeaux, 1, 2));
  const int32_t rg = rang();
  if ((ph || am) && tiers_payant > 2) {
    if (Beneficiaire_PeriodeAMC109Reference(rg, droits, longueur, 0) != 0) {
      // The mask keeps bit 0 and bits 12 to 15: flags of 128 give 0 and lead to the dialog, 0x1000
      // takes the last act date. Specialities 64 and 65 get the dialog whatever the flags.
      if (specialite != 64 && specialite != 65 && (drapeaux & 0xf001) != 0) {
        a = maxi;
      } else {
        std::string execution = jjmmaa(mini);
        if (maxi != mini) execution += "-" + jjmmaa(maxi);
        // The first line shows the reference read before the update above, the second the one just
        // chosen.
        const std::string lignes[3] = {
            "Facture : " + jjmmaa(reference),
            (isole ? std::string("Fait générateur : "_w1252.c_str()) : std::string("Prescription : ")) + jjmmaa(r),
            (ph ? std::string("Délivrance : "_w1252.c_str()) : std::string("Exécution : "_w1252.c_str())) + execution};
        const char* textes[3] = {lignes[0].c_str(), lignes[1].c_str(), lignes[2].c_str()};
        char date[16] = {};
        std::snprintf(date, sizeof date, "%s", a != 0 ? jjmmaa(a).c_str() : "");
        // The proposal is already in the buffer; clearing a means that a cancelled or emptied
        // dialog leaves no date.
        a = 0;
        if (dialogue_amc()(fenetre, date, 3, textes) != 0 && date[0] != '\0') {
          char d[16] = {};
          DateJJMMAAVersAAAAMMJJ(date, d);
          a = date_nombre(d);
        }
      }
      // The question comes only if the rights are closed at a and not already forced. A stop
      // returns 0 with Date_ref absent, though the reading and reference dates may already have
      // been written.
      if (Beneficiaire_DroitsAMC(rg, droits, longueur, a) == 0 && !droits_forces &&
          !forcer_droits_amc(fenetre,
                             "Droits AMC fermés à la date de référence sélectionnée.\nIl est conseillé de vérifier les "
                             "droits de la complémentaire, éventuellement de modifier votre facture.\n\nVoulez-vous "
                             "malgré tout forcer ces droits ?"_w1252.c_str()))
        return 0;
    } else if ((drapeaux & 0xf001) != 0) {
      a = 0;
    }
  } else if (!ph && !am && tiers_payant >= 3 && Beneficiaire_DroitsAMCReference(rg, droits, longueur) == 0 &&
             !droits_forces &&
             !forcer_droits_amc(fenetre,
                                "Droits AMC fermés à la date de référence.\nIl est conseillé de vérifier les droits de "
                                "la complémentaire, éventuellement de modifier votre facture.\n\nVoulez-vous malgré "
                                "tout forcer ces droits ?"_w1252.c_str())) {
    return 0;
  }
  ecrire_date("Date_ref", a);
  return resultat;
}

// Null puts the standard dialog back; the former one is returned so that the caller can restore
// it.
DialogueDateAMC DatesReference_DefinirDialogueAMC(DialogueDateAMC dialogue) {
  const DialogueDateAMC avant = dialogue_amc();
  dialogue_amc() = dialogue != nullptr ? dialogue : Facture_ControlerDateReferenceAMC;
  return avant;
}

void DatesReference_Installer() {
  // Installing an empty set is the way to obtain the current one; the two entries are then changed
  // and the whole put back, which keeps the other services. No invoice command should run between
  // the two calls.
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.LPP_ControlerFacture = LPP_ControlerSituations;
  s.Facture_EvaluerDateReference = Beneficiaire_DefinirDatesReference;
  CommandesFacture_DefinirServices(s);
}
