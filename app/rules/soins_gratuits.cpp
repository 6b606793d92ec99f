/*
 * Works out what an invoice under a care agreement must bill once the agreement amount is known,
 * editing the global ZoneFacture in place. CalculerSMG marks the supporting document, gets the
 * amount through Saisir, then takes off what the AMO amounts cover; an uncovered rest or a forced
 * code leads to AjouterLigne and then to AjusterHonoraires. Acts are held as positions in the
 * zone, not as copies, so a later read sees earlier edits and the order of the steps matters. A
 * refused edit ends the computation with a report, but edits made by earlier steps stay in the
 * zone.
 */
#include "soins_gratuits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "conversion_decimale.h"
#include "chaines.h"
#include "codes_lpp.h"
#include "cp1252.h"
#include "dialogue.h"
#include "fenetres_texte.h"
#include "forcages.h"
#include "parametres_facture.h"
#include "profils.h"
#include "rapport_regles.h"
#include "services_pont.h"
#include "specialite_executant.h"
#include "specialites.h"
#include "tables_tab.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

namespace zf = zone_facture;

namespace {

constexpr int32_t kChampPEC = 800;
constexpr uint64_t kTailleMontantPEC = 32;
constexpr uint32_t kTailleListeCodes = 64;
constexpr std::size_t kLongueurDate = 12;
constexpr int32_t kChampsActeCorrection = 12;
// Octal 351 is the code page 1252 byte for "é". The upper-casing in Saisir touches a to z only, so
// "Néant" read from the act file turns into exactly these bytes.
constexpr char kNeant[] = "N\351ANT";  // "NéANT"

// The length is checked before index 10 is read, so a command parameter of ten characters or fewer
// never counts as unattended by its letter.
bool automatique() {
  return (Pont_ModeKOB() & kInteractionAutomatique) != 0 ||
         (std::strlen(szParam_KOB) >= 11 && szParam_KOB[10] == 'H');
}

// Carries the typed number from the validation callback back to Saisir. It is one value for the
// whole process, so it must be zeroed before each dialog, and two entries running at once would
// mix their amounts.
double& valeur_saisie() {
  static double v = 0;
  return v;
}

int32_t garder_valeur(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                      int32_t*, int32_t, int32_t n_declare, double* n, int32_t n_nombre, int32_t,
                      int64_t*, int32_t) {
  // Without a number from the dialog the earlier value stays, which is the 0 that Saisir put
  // there.
  if (n_declare != 0 && n != nullptr && n_nombre > 0) valeur_saisie() = n[0];
  return 1;
}

std::string champ(int32_t g, int32_t o, int32_t n) {
  return Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, g, o, n);
}

// Group or field number 0 is taken as "no such field", so the result of role() can be passed on
// untested. Callers set their variable to 0 first and may then ignore the result.
bool nombre(int32_t g, int32_t o, int32_t n, int64_t* v) {
  if (g == 0 || n == 0) return false;
  return KOB_Get_field_int(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, v) != 0;
}

int32_t role(int32_t g, zf::Role r) { return zf::RoleDetail(g, r); }

void tracer(const std::string& t) { Fen_AjouterChaine(Fen_Trace(), t.c_str()); }

// The items of a code list ('+', ',' or '-' between them).
bool liste_contient(const std::string& liste, const std::string& code) {
  // Whole items are compared, never parts: in "X+K" the code "K" matches the second item, while
  // "KA" would not match it. The bound includes the end of the text, so a separator in last place
  // is followed by one empty item.
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    const std::size_t fin = liste.find_first_of("+,-", debut);
    const std::size_t f = fin == std::string::npos ? liste.size() : fin;
    if (liste.compare(debut, f - debut, code) == 0) return true;
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return false;
}

// The zone edits of one computation: the first one the invoice zone cannot hold spoils the
// rest, so that a correction is never taken for written.
struct Edition {
  // Once set it stays set and turns later writes into no-ops, so a caller can chain its edits and
  // test the flag once at the end.
  bool plein = false;
  void texte(int32_t g, int32_t o, int32_t n, const std::string& v) {
    if (!plein &&
        zf::EcrireChamp(ZoneFacture, g, o, n, v.data(), v.size()) == zf::kPlaceInsuffisante)
      plein = true;
  }
  void valeur(int32_t g, int32_t o, int32_t n, int64_t v) { texte(g, o, n, std::to_string(v)); }
};

int32_t nombre_groupes(int32_t g) {
  // Counts up to the first missing occurrence, so adding 1 to the result gives the number an
  // appended group will take.
  int32_t n = 0;
  while (KOB_Struct_exists(g, n + 1, ZoneFacture.donnees, ZoneFacture.utilise) != 0) ++n;
  return n;
}

// Tells a missing field from an empty one: an empty field gives true with a length of 0. The
// qualifier step of CalculerSMG depends on that difference.
bool champ_present(int32_t g, int32_t o, int32_t n, uint64_t* longueur) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0) return false;
  if (longueur != nullptr) *longueur = l;
  return true;
}

}  // namespace

namespace pec {

int32_t ZonePleine(int64_t fenetre, const char* quoi) {
  const std::string texte = std::string("Zone facture pleine : ") + quoi;
  return Regle_Erreur(fenetre, texte, "D\351finition des actes interrompue");
}

void Tracer(const std::string& texte) { tracer(texte); }

std::vector<ActePEC> Actes() {
  std::vector<ActePEC> a;
  for (int32_t i = 1;; ++i) {
    int64_t numero = 0, groupe = 0, occurrence = 0;
    // The list ends at the first group without the number field. A field that is there but cannot
    // be read as a number keeps its 0 and does not end the list.
    if (!champ_present(zf::kActe, i, zf::champ::kActeNumero, nullptr)) break;
    nombre(zf::kActe, i, zf::champ::kActeNumero, &numero);
    nombre(zf::kActe, i, zf::champ::kActeDetail, &groupe);
    nombre(zf::kActe, i, zf::champ::kActeOccurrence, &occurrence);
    a.push_back({i, static_cast<int32_t>(numero), static_cast<int32_t>(groupe),
                 static_cast<int32_t>(occurrence)});
  }
  return a;
}

std::string ActePEC::texte(zf::Role r) const { return champ(groupe, occurrence, role(groupe, r)); }

bool ActePEC::montant(zf::Role r, int64_t* v) const {
  return nombre(groupe, occurrence, role(groupe, r), v);
}

// Hands the four positions over to ActeRegles, which holds the search through the block.
int32_t ActePEC::occurrence_bloc(int32_t g) const {
  ActeRegles a;
  a.index = index;
  a.numero = numero;
  a.groupe = groupe;
  a.occurrence = occurrence;
  return a.occurrence_bloc(ZoneFacture.donnees, ZoneFacture.utilise, g);
}

int32_t NombreLignesActes() {
  int32_t n = 0;
  for (const int32_t g : {zf::kDetailActe, zf::kDetailActe1620, zf::kDetailIndemnites}) {
    // The field tested differs by group, and counting stops separately for each group at its first
    // occurrence without that field.
    const int32_t c = g == zf::kDetailActe ? 4 : 3;
    for (int32_t o = 1; champ_present(g, o, c, nullptr); ++o) ++n;
  }
  return n;
}

int32_t Saisir(int64_t fenetre, double* montant, const char* fichier, bool smg) {
  // Zeroed first, so a cancelled, absent or refused amount leaves 0 with the caller and not an old
  // value.
  if (montant != nullptr) *montant = 0;
  const std::string flux = fichier != nullptr ? fichier : Chemin_FluxActes();
  std::string texte = Ini_LireCle("AMO", "Montant_PEC", "", flux.c_str(), kTailleMontantPEC);
  if (smg) {
    for (char& c : texte)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The spelling without accent is brought to the accented one, so a single comparison serves
    // both further down.
    if (texte == "NEANT") texte = kNeant;
  }

  Dlg_Effacer();
  Dlg_Taille(120, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Valeur PEC :");
  Dlg_TextePosition(0, 10, 8, 54, 8);
  Dlg_Nombres(1, kChampPEC);
  Dlg_NombrePosition(0, 66, 6, 40, 12, 1);
  Dlg_NombreDecimales(0, 2);
  // The conversion takes a zero-terminated buffer, hence the copy with a closing zero. It returns
  // 0 when the text was read as a number.
  std::vector<char> tampon(texte.begin(), texte.end());
  tampon.push_back('\0');
  double lu = 0;
  if (ChaineZVersReel(tampon.data(), &lu) == 0) {
    Dlg_Nombre(0, 0, lu);
  } else if (Configuration_Reglages().syntaxe_stricte != 0) {
    // With the strict setting an unreadable text also marks the field as not valid, which the
    // unattended branch tests before it takes a value. Otherwise the field just starts at 0.
    Dlg_Nombre(0, 0, 0);
    Dlg_NombreControle(0, Dlg_ControleNombrePositif);
    Dlg_NombreValide(0, 0);
  } else {
    Dlg_Nombre(0, 0, 0);
  }
  valeur_saisie() = 0;
  Dlg_SurValidation(garder_valeur);

  if (automatique()) {
    // Must come before the validity test: the word is not a number and would otherwise be reported
    // as an invalid amount.
    if (smg && texte == kNeant) {
      Dlg_Effacer();
      return 0;
    }
    if (Dlg_ToutValide() == 0) {
      const std::string message =
          smg ? "Champ de donn\351e PEC SMG invalide" : "Champ de donn\351e PEC APIAS invalide";
      Regle_Erreur(fenetre, message, "Erreur de saisie de la Prise en Charge");
      Dlg_Effacer();
      return -1;
    }
    double v = 0;
    // Read before the dialog is concluded; the unattended path returns this value and not the one
    // kept by the callback.
    Dlg_LireNombre(0, &v);
    Dlg_Conclure(fenetre);
    if (montant != nullptr) *montant = v;
    return 1;
  }
  const char* titre =
      smg ? "Valeur de la Prise en Charge SMG" : "Valeur de la Prise en Charge APIAS";
  // A cancelled dialog gives the same 0 as "no amount", so the caller treats both alike.
  if (Dlg_Executer(titre, fenetre) == 0) return 0;
  if (montant != nullptr) *montant = valeur_saisie();
  return 1;
}

// l.occurrence must be the number the appended act group will get, that is, the present count plus
// 1. With a smaller one the writes would hit an existing act, and resetting the used length would
// not undo them.
bool AjouterLigne(const LigneCorrection& l) {
  // The three groups are appended whole or not at all: on a refusal the used length goes back to
  // what it was, which drops what was appended behind it.
  const uint64_t avant = ZoneFacture.utilise;
  // Both numbers are taken before anything is appended, since they name the groups added below.
  const int32_t o1600 = nombre_groupes(zf::kActe) + 1;
  const int32_t o2020 = nombre_groupes(zf::kComplementActe) + 1;
  const int32_t g = zf::kDetailActe;
  Edition e;
  auto ajouter = [&](int32_t id, int32_t champs) {
    if (!e.plein && zf::AjouterGroupe(ZoneFacture, id, champs) != zf::kEcrit) e.plein = true;
  };
  ajouter(zf::kActe, kChampsActeCorrection);
  e.valeur(zf::kActe, o1600, zf::champ::kActeNumero, l.numero);
  e.valeur(zf::kActe, o1600, zf::champ::kActeDetail, g);
  e.valeur(zf::kActe, o1600, zf::champ::kActeOccurrence, l.occurrence);
  ajouter(g, zf::kChampsDetailActe);
  const int32_t o = l.occurrence;
  e.valeur(g, o, role(g, zf::Role::numero), l.numero);
  if (!l.date.empty()) e.texte(g, o, role(g, zf::Role::date), l.date);
  if (l.domicile != '\0') e.texte(g, o, role(g, zf::Role::domicile), std::string(1, l.domicile));
  e.texte(g, o, role(g, zf::Role::code), l.code);
  e.valeur(g, o, role(g, zf::Role::honoraires), l.montant);
  if (l.qualificatif_l) e.texte(g, o, role(g, zf::Role::qualificatif), "L");
  e.valeur(g, o, role(g, zf::Role::coefficient), 100);
  e.valeur(g, o, role(g, zf::Role::quantite), 1);
  e.valeur(g, o, role(g, zf::Role::nombre), 1);
  // Unit price, base and AMO amount all equal the line's amount because the rate is 100, so the
  // line is paid in full.
  e.valeur(g, o, role(g, zf::Role::role11), l.montant);
  e.valeur(g, o, role(g, zf::Role::base), l.montant);
  e.valeur(g, o, role(g, zf::Role::taux), 100);
  e.valeur(g, o, role(g, zf::Role::montant_amo), l.montant);
  ajouter(zf::kComplementActe, zf::kChampsComplementActe);
  e.valeur(zf::kComplementActe, o2020, 1, l.numero);
  e.valeur(zf::kComplementActe, o2020, 2, l.montant);
  if (e.plein) ZoneFacture.utilise = avant;
  return !e.plein;
}

// Example with two acts of fee 5000 and AMO 3500 and an excess of 2000: act 2 gets min(5000, 5500)
// = 5000 and passes on 500, then act 1 gets 3500 + 500 = 4000 and the carry is used up.
bool AjusterHonoraires(int32_t dernier, int64_t excedent) {
  Edition e;
  for (int32_t i = dernier; i >= 1; --i) {
    // The walk ends at the first missing index entry, so `dernier` must exist or no fee is changed
    // at all.
    if (!champ_present(zf::kActe, i, zf::champ::kActeNumero, nullptr)) break;
    int64_t g = 0, o = 0;
    nombre(zf::kActe, i, zf::champ::kActeDetail, &g);
    nombre(zf::kActe, i, zf::champ::kActeOccurrence, &o);
    const ActePEC a{i, 0, static_cast<int32_t>(g), static_cast<int32_t>(o)};
    int64_t f = 0, amo = 0;
    // An act without both amounts keeps its fee, and the carry goes on unchanged to the act before
    // it.
    if (!a.montant(zf::Role::honoraires, &f) || !a.montant(zf::Role::montant_amo, &amo)) continue;
    int64_t nouveau = amo;
    if (excedent != 0) {
      nouveau = std::min(f, amo + excedent);
      excedent = amo + excedent - nouveau;
    }
    tracer("Honoraires : " + std::to_string(nouveau) + "\n");
    e.valeur(a.groupe, a.occurrence, role(a.groupe, zf::Role::honoraires), nouveau);
    if (Acte_EstLPP(a.groupe, a.occurrence) != 0) {
      // The LPP group repeats the act's fee, so it has to change together with it.
      const int32_t lpp = a.occurrence_bloc(zf::kLPP);
      if (lpp != 0) e.valeur(zf::kLPP, lpp, 11, nouveau);
    }
  }
  return !e.plein;
}

}  // namespace pec

int32_t SMG_SaisirMontantPEC(int64_t fenetre, double* montant, const char* fichier_actes) {
  return pec::Saisir(fenetre, montant, fichier_actes, true);
}

// The supporting document is written before the amount is asked for, so it is in the zone even
// when no amount or an invalid one follows.
int32_t CalculerSMG(int64_t fenetre) {
  using pec::ActePEC;
  tracer("\n\nCalculs SMG :\n");
  const std::string flux = Chemin_FluxActes();
  const int32_t specialite = SpecialiteExecutant(0, 0, ZoneFacture.donnees, ZoneFacture.utilise);
  const bool fr = EstSpecialiteFR(specialite) != 0;

  // The AMO supporting document says the invoice is under an agreement.
  if (KOB_Struct_exists(zf::kPieceJustificative, 1, ZoneFacture.donnees, ZoneFacture.utilise) ==
      0) {
    // The insertion returns the number of bytes added, with 0 for a refusal. The used length must
    // grow by it at once, since the following calls search the zone up to that length.
    const int64_t d = KOB_Insert_struct_before(
        zf::kForcage, 1, ZoneFacture.donnees, ZoneFacture.capacite, ZoneFacture.utilise,
        zf::kPieceJustificative, zf::kChampsPieceJustificative);
    if (d == 0) return pec::ZonePleine(fenetre, "pi\350ce justificative SMG non \351crite");
    ZoneFacture.utilise += static_cast<uint64_t>(d);
  }
  if (zf::EcrireTexte(ZoneFacture, zf::kPieceJustificative, 1, 1, "1") == zf::kPlaceInsuffisante)
    return pec::ZonePleine(fenetre, "pi\350ce justificative SMG non \351crite");

  double montant = 0;
  const int32_t saisie = SMG_SaisirMontantPEC(fenetre, &montant, flux.c_str());
  if (saisie < 0 || Regles_Arret()) return 0;
  if (saisie == 0) {
    Regle_Signalement(fenetre, "Pas de montant de PEC SMG", "Attention");
    return Regles_Arret() ? 0 : 1;
  }

  // Rounded and not cut: 0.29 * 100 lies just below 29 in binary floating point, and a cast would
  // give 28.
  const int64_t p = ArrondiEntier(montant * 100);
  int64_t serie = 0;
  if (nombre(zf::kDrapeaux, 1, zf::champ::kDrapeauxSerie, &serie) && serie != 0)
    Regle_Signalement(fenetre,
                      "La facture doit comporter l'ensemble des soins correspondant \340 l'accord "
                      "de Prise en Charge",
                      "Facturation d'actes en s\351rie en SMG");
  if (p != 0 &&
      zf::EcrireNombre(ZoneFacture, zf::kNatureSoinsGratuits, 1, 1, p) == zf::kPlaceInsuffisante)
    return pec::ZonePleine(fenetre, "montant de PEC SMG non \351crit");

  const std::string retrait = FluxActes_Lire("SMG", "Retrait_code", kTailleListeCodes);
  const std::string ajout = FluxActes_Lire("SMG", "Ajout_code", kTailleListeCodes);
  const std::vector<ActePEC> actes = pec::Actes();
  int64_t r = p, f_total = 0;
  int32_t nr = 0, nn = 0;
  // One forcing flag serves the whole invoice, so the last act that matches a test decides. Within
  // an act the order is Table30, Retrait_code, Ajout_code: a code in both lists ends up forced.
  // With no act at all tous_sgs stays true and no line is added.
  bool force = false, tous_sgs = true;
  std::string date_r, date_n;
  char domicile_r = '\0', domicile_n = '\0';
  for (const ActePEC& a : actes) {
    const std::string code = a.texte(zf::Role::code);
    const std::string qualificatif = a.texte(zf::Role::qualificatif);
    const bool remboursable =
        !(qualificatif.size() > 0 && qualificatif[0] == 'N') && code != "HN" && code != "PHN";
    char t30[64] = {};
    if (!code.empty() &&
        Table_Lire(code.c_str(), code.size(), 1, "Table30", t30, sizeof t30) == 1 && t30[0] == '1')
      force = true;
    if (!retrait.empty() && liste_contient(retrait, code)) {
      if (Facture_NoterForcage('Z') == 0)
        return pec::ZonePleine(fenetre, "lettre de for\347age Z non \351crite");
      force = false;
    }
    if (!ajout.empty() && liste_contient(ajout, code)) {
      if (Facture_NoterForcage('Z') == 0)
        return pec::ZonePleine(fenetre, "lettre de for\347age Z non \351crite");
      force = true;
    }
    const bool sgs = code == "SGS";
    if (!sgs) {
      tous_sgs = false;
      // SGS acts are in neither count, so they never decide which code a correction line gets.
      ++(remboursable ? nr : nn);
    }
    int64_t f = 0, amo = 0;
    if (a.montant(zf::Role::honoraires, &f) && a.montant(zf::Role::montant_amo, &amo)) {
      if (sgs) {
        amo = 0;
      } else {
        // Each act overwrites the date and place kept for its kind, so a correction line takes
        // them from the last such act with readable amounts.
        const std::string date = a.texte(zf::Role::date).substr(0, kLongueurDate);
        const std::string domicile = a.texte(zf::Role::domicile);
        (remboursable ? date_r : date_n) = date;
        (remboursable ? domicile_r : domicile_n) = domicile.empty() ? '\0' : domicile[0];
      }
      tracer("MRO : " + std::to_string(amo) + "\n");
      // An act uses up no more of the agreement than its fee. An SGS act counts as 0 here, but its
      // fee still enters the total.
      r -= std::min(f, amo);
      f_total += f;
    }
  }

  Edition e;
  for (const ActePEC& a : actes) {
    const int32_t o2020 = a.occurrence_bloc(zf::kComplementActe);
    // Base, AMO amount and the act's 2020 group hold the same figure and are changed together.
    const auto fixer = [&](int64_t v) {
      e.valeur(a.groupe, a.occurrence, role(a.groupe, zf::Role::base), v);
      e.valeur(a.groupe, a.occurrence, role(a.groupe, zf::Role::montant_amo), v);
      if (o2020 != 0) e.valeur(zf::kComplementActe, o2020, 2, v);
    };
    if (tous_sgs) {
      // With SGS acts alone the agreement is handed out in act order: 4000 over three acts of 3000
      // gives 3000, 1000 and 0.
      int64_t amo = 0;
      a.montant(zf::Role::montant_amo, &amo);
      if (r - amo >= 0) {
        r -= amo;
      } else {
        fixer(r);
        r = 0;
      }
    } else if (a.texte(zf::Role::code) == "SGS") {
      fixer(0);
    }
  }
  if (e.plein) return pec::ZonePleine(fenetre, "montants SGS non \351crits");

  // Below 0 the AMO share alone exceeds the agreement, for instance 3000 against 4200.
  if (r < 0) {
    Regle_Erreur(fenetre, "Montant de PEC SMG inf\351rieur au montant remboursable AMO",
                 "D\351finition des actes interrompue");
    return 0;
  }
  const int64_t m = std::min(p, f_total);
  // The uncovered part of what can be billed. With an agreement of 12000, fees of 10000 and AMO
  // amounts of 7000, r is 5000, less the 2000 of the agreement that no fee uses: 3000.
  const int64_t u = r - std::max<int64_t>(0, p - f_total);

  if ((u > 0 || force) && !tous_sgs) {
    // The line number runs over the three act groups, the occurrence over one: with one act in
    // 1610 and one in 1620 they are 3 and 2.
    int32_t n = pec::NombreLignesActes() + 1;
    int32_t occurrence = nombre_groupes(zf::kDetailActe) + 1;
    int32_t c = nr;
    int64_t montant_ligne = u;
    const int32_t dernier = n - 1;
    for (;;) {
      pec::LigneCorrection l;
      l.numero = n;
      l.occurrence = occurrence;
      l.code = c > 0 ? (fr ? "DPS" : "DAP") : (fr ? "SGN" : "SGA");
      l.date = c > 0 ? date_r : date_n;
      l.domicile = c > 0 ? domicile_r : domicile_n;
      l.montant = montant_ligne;
      l.qualificatif_l = m != 0;
      if (!pec::AjouterLigne(l)) return pec::ZonePleine(fenetre, "correction SMG non ajout\351e");
      // A second pass comes only after a non-zero reimbursable line when other acts exist too. It
      // carries 0, and since c is then 0 the loop ends there.
      if (!(montant_ligne != 0 && c > 0 && nn > 0)) break;
      ++n;
      ++occurrence;
      c = 0;
      montant_ligne = 0;
    }
    tracer("Correction honoraires SMG :\n");
    tracer("PEC SMG : " + std::to_string(m) + "\n");
    tracer("Total honoraires : " + std::to_string(f_total) + "\n");
    // Starts at the act before the corrections, so their own fees stay. For the 12000 example the
    // fees become 3500, 3500 and 3000, which still add up to 10000.
    if (!pec::AjusterHonoraires(dernier, std::max<int64_t>(0, f_total - p)))
      return pec::ZonePleine(fenetre, "honoraires SMG non \351crits");
  }

  if (m != 0) {
    // The acts are listed afresh because correction lines may have been added. Filled qualifiers
    // such as "N" are kept.
    for (const ActePEC& a : pec::Actes()) {
      const int32_t n = role(a.groupe, zf::Role::qualificatif);
      uint64_t l = 0;
      if (n != 0 && champ_present(a.groupe, a.occurrence, n, &l) && l == 0)
        e.texte(a.groupe, a.occurrence, n, "L");
    }
    if (e.plein) return pec::ZonePleine(fenetre, "qualificatifs SMG non \351crits");
  }
  return 1;
}
