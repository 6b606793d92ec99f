/*
 * Turns the raw value arrays of a dialog into a Dialogue view, applies the rules for the control
 * that changed, and reports which controls must be redrawn. The fee has a single source,
 * SaisieActe_Honoraires: calculer_honoraires gathers the dialog's values, calls it and writes the
 * result back in euros. Besides the dialog, the rules depend on shared state: the current
 * specialty and fund, the invoice in ZoneFacture and the .tab tables. ControlesSaisie_Installer
 * places the change, validation and notification entry points in the act entry's service table.
 */
#include "controles_saisie.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "calendrier_regles.h"
#include "codes_lpp.h"
#include "consultations_ccam.h"
#include "controles_biologie.h"
#include "convention_caisse.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "parcours_soins_regles.h"
#include "prix_unitaire.h"
#include "profils.h"
#include "regles_ccam_requetes.h"
#include "ressources.h"
#include "saisie_actes.h"
#include "simulation.h"
#include "specialite_executant.h"
#include "specialites.h"
#include "tables_tab.h"
#include "tarifs_conventionnels.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;

// Controls of the act dialog.
enum Texte { tCode = 0, tQualificatif = 1, t6 = 6, t7 = 7, t8 = 8, t9 = 9 };
// The values are indexes into the boxes array, and changement gets them back by subtracting the
// family's base from a control number, so their order must match the dialog.
enum Case { bDomicile = 0, bALD, bDimanche, bNuit, bUrgence, bDEP, bRembExcep, bSupplCharge };
enum Entier { iQuantite = 0, iAbattement, iAssociation };
enum Nombre { nHonoraires = 0, nCoefficient };
// These count dates, not controls. Each date spans three control numbers, so date k is recognised
// as base + 3 * k, and the second date sits at base + 3.
enum Date { dExecution = 0, dDEP };

// Size of the block shared equally by the dialog's texts. ecrire_texte derives the room of one
// text from it, so it must agree with the buffers the dialog hands over.
constexpr std::size_t kBlocTextes = 8192;
constexpr std::size_t kCodeMax = 20, kCodeTarif = 15;
constexpr int32_t kOptionCoefficientActe = 26;
constexpr std::size_t kListeConsultationsMax = 80;

// Only ASCII letters are raised; accented cp1252 bytes fall outside 'a' to 'z' and pass through
// unchanged.
std::string majuscules(std::string t) {
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

// Reads one cell, or answers an empty string for an empty key or a missing line. An empty cell
// looks the same as no line, so callers that need the difference ask ligne_existe first.
std::string table(const std::string& cle, int32_t colonne, const char* nom, std::size_t taille = 1024) {
  std::vector<char> t(taille, '\0');
  if (cle.empty() || Table_Lire(cle.c_str(), cle.size(), colonne, nom, t.data(), t.size()) != 1)
    return {};
  return t.data();
}
// Only the return code matters here, so the two-byte buffer is merely a place for the lookup to
// write.
bool ligne_existe(const std::string& cle, const char* nom) {
  char t[2] = {};
  return Table_Lire(cle.c_str(), cle.size(), 0, nom, t, sizeof t) == 1;
}

// The dialog's values as the callbacks receive them, and the controls redrawn.
struct Dialogue {
  // Each family has the same four parts: a declared flag (td), the number of its first control
  // (tb), its values (t) and their count (tn). An undeclared family reads as empty or 0 and
  // ignores writes, so the rules need not test for controls that a dialog lacks.
  int32_t td = 0, tb = 0, tn = 0;
  char** t = nullptr;
  int32_t bd = 0, bb = 0, bn = 0;
  int32_t* b = nullptr;
  int32_t id = 0, ib = 0, in = 0;
  int32_t* i = nullptr;
  int32_t nd = 0, nb = 0, nn = 0;
  double* n = nullptr;
  int32_t dd = 0, db = 0, dn = 0;
  int64_t* d = nullptr;
  // Control numbers in the order of their first write, without duplicates.
  std::vector<int32_t> redessines;

  // Returns a copy, so a later ecrire_texte on the same control does not alter a value already
  // read.
  std::string texte(int32_t k) const {
    return td != 0 && t != nullptr && k < tn && t[k] != nullptr ? std::string(t[k]) : std::string();
  }
  bool a_texte(int32_t k) const { return td != 0 && t != nullptr && k < tn && t[k] != nullptr; }
  void ecrire_texte(int32_t k, const std::string& v, std::size_t max = kBlocTextes) {
    // Besides protecting the pointer, this guarantees that tn is above k, hence not zero in the
    // division below.
    if (!a_texte(k)) return;
    const std::size_t taille = kBlocTextes / static_cast<std::size_t>(tn);
    // The shortest of three limits wins: the text, the control's share less its terminator, and
    // the caller's maximum. With 10 texts the share is 8192 / 10 = 819 bytes, so 818 characters at
    // most.
    const std::size_t l = std::min({v.size(), taille - 1, max});
    std::memcpy(t[k], v.data(), l);
    t[k][l] = '\0';
    // The dialog knows controls by number, so the index is shifted by the family's base before it
    // is recorded.
    redessiner(tb + k);
  }
  int32_t boite(int32_t k) const { return bd != 0 && b != nullptr && k < bn ? b[k] : 0; }
  void ecrire_boite(int32_t k, int32_t v) {
    if (bd == 0 || b == nullptr || k >= bn) return;
    b[k] = v;
    redessiner(bb + k);
  }
  int32_t entier(int32_t k) const { return id != 0 && i != nullptr && k < in ? i[k] : 0; }
  double nombre(int32_t k) const { return nd != 0 && n != nullptr && k < nn ? n[k] : 0; }
  void ecrire_nombre(int32_t k, double v) {
    if (nd == 0 || n == nullptr || k >= nn) return;
    n[k] = v;
    redessiner(nb + k);
  }
  int64_t date(int32_t k) const { return dd != 0 && d != nullptr && k < dn ? d[k] : 0; }
  // Several rules may write the same control during one change; it is still reported once.
  void redessiner(int32_t controle) {
    if (std::find(redessines.begin(), redessines.end(), controle) == redessines.end())
      redessines.push_back(controle);
  }
  // The redrawn controls into the output ('+' between, as many as fit) and their count.
  int32_t rendre(char* sortie, int32_t taille) const {
    std::string s;
    int32_t compte = 0;
    for (int32_t c : redessines) {
      // At most 32 controls are reported, whatever the room in the output.
      if (compte == 32) break;
      const std::string n = (s.empty() ? "" : "+") + std::to_string(c);
      // The extra 1 is the terminator: "3+12" needs 5 bytes. A number that does not fit is left
      // out whole, and the answer counts only the numbers kept. With a null output there is no
      // size limit, only the count is wanted.
      if (sortie != nullptr && s.size() + n.size() + 1 > static_cast<std::size_t>(std::max(taille, 0)))
        break;
      s += n;
      ++compte;
    }
    // The loop has already kept the text and its terminator within `taille`, and an empty list
    // needs just one byte, so this copy cannot overrun.
    if (sortie != nullptr && taille > 0) std::memcpy(sortie, s.c_str(), s.size() + 1);
    return compte;
  }
};

// The code as the fee computation takes it: upper case, at most 15 characters.
std::string code_tarif(const Dialogue& v) {
  std::string c = majuscules(v.texte(tCode));
  if (c.size() > kCodeTarif) c.resize(kCodeTarif);
  return c;
}

int64_t tarif(const std::string& code, uint32_t date, int32_t nature) {
  // The flag has to be read before the lookup and put back after it; otherwise a price tried in
  // the dialog would change what the closing believes.
  const int32_t connu = Tarif_EstConnu();
  const int64_t t = Tarif_Conventionnel(code.c_str(), code.size(), date, SpecialiteCourante(),
                                        CaisseCourante(), nature, 0);
  Tarif_RetablirConnu(connu);
  return t;
}

// The occurrence of the act group recorded by the invoice's last prestation (0 without one).
int32_t actes_deja_saisis() {
  int32_t dernier = 0;
  // Occurrences are numbered from 1 without gaps, so the scan stops at the first missing one and
  // keeps the last seen.
  for (int32_t k = 1; KOB_Struct_exists(zf::kActe, k, ZoneFacture.donnees, ZoneFacture.utilise) != 0; ++k)
    dernier = k;
  if (dernier == 0) return 0;
  // Stays 0 when the field cannot be read, the same answer as for an invoice with no act.
  int64_t o = 0;
  KOB_Get_field_int(zf::kActe, dernier, zf::champ::kActeOccurrence, ZoneFacture.donnees,
                    ZoneFacture.utilise, &o);
  return static_cast<int32_t>(o);
}

// The result only points into the five strings received. They must outlive it, so a caller keeps
// them in named variables until the fee is computed.
SaisieActeValeurs valeurs(const Dialogue& v, const std::string& code, const std::string& qualificatif,
                          const std::string& ccam, const std::string& ap, const std::string& mod) {
  SaisieActeValeurs s;
  s.code = code.c_str();
  s.qualificatif = qualificatif.c_str();
  s.code_ccam = ccam.c_str();
  s.activite_phase = ap.c_str();
  s.modificateurs = mod.c_str();
  s.date = v.date(dExecution);
  s.quantite = v.entier(iQuantite);
  s.coefficient = v.nombre(nCoefficient);
  s.domicile = v.boite(bDomicile);
  s.dimanche = v.boite(bDimanche);
  s.nuit = v.boite(bNuit);
  s.remboursement_exceptionnel = v.boite(bRembExcep);
  s.supplement_charge = v.boite(bSupplCharge);
  s.association = v.entier(iAssociation);
  return s;
}

// The fee computation on the dialog's values: number 0 receives the fee in euros.
void calculer_honoraires(Dialogue& v) {
  const std::string code = code_tarif(v), q = v.texte(tQualificatif), c = v.texte(t6),
                    ap = v.texte(t7), m = v.texte(t8);
  const int64_t f = SaisieActe_Honoraires(valeurs(v, code, q, c, ap, m));
  // The fee is computed in hundredths and shown in euros: 2530 becomes 25.30. The control is
  // marked for redrawing even when the amount is the same.
  v.ecrire_nombre(nHonoraires, static_cast<double>(f) / 100.0);
}

// A whole number of the text (blanks around allowed); false when it is not one.
bool entier_texte(const std::string& t, int64_t& valeur) {
  // The conversion takes a modifiable, zero-terminated buffer, hence the private copy. Its answer
  // 0 means success.
  std::vector<char> c(t.begin(), t.end());
  c.push_back('\0');
  return ChaineZVersEntier(c.data(), &valeur) == 0;
}

// The LPP table of the current fund: "Lpp_NNN" when it exists, else "Lpp".
std::string table_lpp() {
  const int32_t caisse = CaisseCourante();
  if (caisse > 0) {
    char nom[16];
    // The name always carries three digits: fund 42 gives "Lpp_042", and fund 1042 gives the same
    // name through the modulo.
    std::snprintf(nom, sizeof nom, "Lpp_%03d", caisse % 1000);
    if (Table_Existe(nom) != 0) return nom;
  }
  return "Lpp";
}

// The items of a list: separated by `separateurs`, empty items dropped.
std::vector<std::string> elements(const std::string& liste, const char* separateurs) {
  std::vector<std::string> r;
  std::size_t debut = 0;
  // Each character of `separateurs` separates on its own. The last item sets `fin` to the size and
  // `debut` one past it, which ends the loop: "12++34" split on '+' gives "12" and "34".
  while (debut <= liste.size()) {
    std::size_t fin = liste.find_first_of(separateurs, debut);
    if (fin == std::string::npos) fin = liste.size();
    if (fin > debut) r.push_back(liste.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return r;
}

// The LPP items of text 6 priced at the date: the sum of their prices (column 2); `code`
// receives the act code of the last item found (column 1).
int64_t somme_lpp(const Dialogue& v, std::string* code) {
  const std::string nom = table_lpp();
  int64_t somme = 0;
  for (const std::string& e : elements(v.texte(t6), "\\")) {
    char c1[64] = {}, c2[64] = {};
    // An item with no line valid at the execution date is skipped and does not stop the sum.
    if (Table_LirePeriode(e.c_str(), e.size(), 1, nom.c_str(), c1, sizeof c1, 5,
                          static_cast<uint64_t>(v.date(dExecution))) != 1)
      continue;
    // No key is passed: the column comes from the line just found, so this must directly follow
    // the successful lookup.
    Table_LireColonne(2, nom.c_str(), c2, sizeof c2);
    if (code != nullptr && c1[0] != '\0') *code = c1;
    int64_t prix = 0;
    // Prices are whole hundredths, which is why the callers divide the sum by 100. A price that is
    // not a whole number adds nothing.
    if (entier_texte(c2, prix)) somme += prix;
  }
  return somme;
}

bool contient(const std::string& t, const char* mot) { return t.find(mot) != std::string::npos; }

// 1 when the list of column 1 holds the fund (numbers compared by value).
bool liste_contient_caisse(const std::string& liste, int32_t caisse) {
  // Comparing values rather than text lets "001" match fund 1, and prevents fund 1 from matching
  // inside "12".
  for (const std::string& e : elements(liste, " -;/_.")) {
    int64_t n = 0;
    if (entier_texte(e, n) && n == caisse) return true;
  }
  return false;
}

// The compulsory consultations of the practitioner's tariff context for the patient's age.
std::string consultations_obligatoires() {
  const int64_t fenetre = Fen_Trace();
  const auto tracer = [fenetre](const std::string& t) { Fen_AjouterChaine(fenetre, t.c_str()); };
  const int32_t specialite = SpecialiteCourante();
  const int32_t caisse = CaisseCourante();
  std::string convention;
  {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    // Only the first character of the field is used. Without a practitioner record the convention
    // stays empty and the context is looked up with that.
    if (KOB_Find_field(zf::kPraticien, 1, zf::champ::kPraticienConvention, ZoneFacture.donnees,
                       ZoneFacture.utilise, &d, &l) != 0 && l > 0)
      convention.assign(reinterpret_cast<const char*>(d), 1);
  }
  const int32_t contexte = ChercherTable41(specialite, convention.c_str());
  const int32_t age = Beneficiaire_AgeMois(ZoneFacture.donnees, ZoneFacture.utilise);
  tracer("\n\nRecherche Consultations Obligatoires pour un PS avec ");
  std::string ligne = "spécialité = "_w1252.c_str();
  tracer(ligne + std::to_string(specialite) + ", convention = " + convention +
         ", caisse PS = " + std::to_string(caisse) + " -> Contexte PS = " + std::to_string(contexte));
  tracer("\nAge du patient = " + std::to_string(age) + " (en mois)");

  const std::string cle = std::to_string(contexte);
  std::string liste;
  // Judges the line the table cursor stands on, as columns 2 and 3 are read without a key. It must
  // therefore run before the next call to `suivante`, which moves the cursor.
  const auto evaluer = [&](const std::string& c1) {
    (void)c1;
    char c2[256] = {}, c3[256] = {};
    Table_LireColonne(2, "Table70", c2, sizeof c2);
    Table_LireColonne(3, "Table70", c3, sizeof c3);
    // These bounds stay in force when column 2 says "Néant", meaning no age restriction is read
    // from the table.
    int64_t bas = 0, haut = 43800;
    const std::string intervalle = c2;
    if (intervalle != "Néant"_w1252.c_str()) IntervalleVersEntiers(c2, std::strlen(c2), &bas, &haut);
    // The age is known in months and the interval is in days, so a month counts as 30 days: 24
    // months give 720.
    const int64_t jours = static_cast<int64_t>(age) * 30;
    // The lower bound is excluded and the upper one included: 720 days fall in an interval 700 to
    // 720 but not in 720 to 1000. Adjoining intervals thus never both match.
    if (jours > bas && jours <= haut) {
      std::string codes = c3;
      tracer(std::string("/") + c3 + "->");
      std::replace(codes.begin(), codes.end(), '_', '+');
      const std::string ajout = (liste.empty() ? "" : "+") + codes;
      // A line's codes are added whole or not at all, so the list never ends in a cut code. A
      // later, shorter group may still fit after one was dropped.
      if (liste.size() + ajout.size() <= kListeConsultationsMax) liste += ajout;
    }
  };
  const auto tracer_ligne = [&](const std::string& c1) {
    tracer("\nRecherche dans la table 70 : " + cle + "/" + c1);
  };
  char c1[256] = {};
  bool trouve = Table_Lire(cle.c_str(), cle.size(), 1, "Table70", c1, sizeof c1) == 1;
  const auto suivante = [&]() {
    // Cleared first so that a failed search does not leave the previous line's text behind.
    c1[0] = '\0';
    return Table_ChercherSuivante(cle.c_str(), cle.size(), 1, "Table70", c1, sizeof c1) == 1;
  };
  while (trouve) {
    // A copy is needed because `suivante` overwrites c1.
    std::string colonne = c1;
    tracer_ligne(colonne);
    // A line for all funds is always judged, whichever the current fund is.
    if (contient(colonne, "Tout") || contient(colonne, "tout")) {
      evaluer(colonne);
    } else if (liste_contient_caisse(colonne, caisse)) {
      // A line naming the fund takes precedence over the "Autres" line after it: that line is read
      // past below without being judged, and the search resumes behind it.
      evaluer(colonne);
      // The lines for the other funds that follow it are passed over, up to "Autres".
      while ((trouve = suivante()) && !contient(c1, "Autres")) {
      }
      if (!trouve) break;
    } else if ((trouve = suivante())) {
      colonne = c1;
      if (contient(colonne, "Autres")) {
        tracer_ligne(colonne);
        evaluer(colonne);
      }
    } else {
      break;
    }
    trouve = suivante();
  }
  return liste;
}

// Applies the consequences of one changed control. The writes made here do not call it again, so
// each branch must itself update everything that depends on the control, usually ending with or
// including a fee computation.
int32_t changement(int32_t controle, Dialogue& v) {
  const int32_t specialite = SpecialiteCourante();
  const std::string qualificatif_g = table("G", 1, "Qualific");
  if (controle == v.tb + tCode && v.a_texte(tCode)) {
    std::string code = v.texte(tCode);
    // The code stops at its first blank: "CS 25" becomes "CS". It is rewritten only when there was
    // something to cut.
    if (const std::size_t blanc = code.find(' '); blanc != std::string::npos) {
      code.resize(blanc);
      v.ecrire_texte(tCode, code, kCodeMax);
      Dlg_SignalerModification(1);
    }
    // A code starting with COX is a request for the list of consultations that fit the
    // practitioner and the patient's age. When no consultation fits, the typed code stays.
    if (majuscules(code).rfind("COX", 0) == 0) {
      const std::string liste = consultations_obligatoires();
      if (!liste.empty()) {
        Dlg_SaisieListe(tCode, liste.c_str());
        // With the code emptied until a choice is made, the computation below finds no tariff and
        // sets the fee to 0.
        v.ecrire_texte(tCode, "");
        Dlg_SignalerModification(1);
      }
    }
    calculer_honoraires(v);
    const std::string c = code_tarif(v);
    if (c == "HN" && ligne_existe("N", "Qualific")) v.ecrire_texte(tQualificatif, table("N", 1, "Qualific"));
    char lieu[16] = {};
    const bool ligne = !c.empty() && Table_Lire(c.c_str(), c.size(), 1, "Tabllieu", lieu, sizeof lieu) == 1;
    // Three outcomes: no line or "0" unchecks the home box, "1" checks it, and any other value
    // leaves the user's choice alone.
    if (!ligne || std::string(lieu) == "0") {
      v.ecrire_boite(bDomicile, 0);
    } else if (std::string(lieu) == "1") {
      v.ecrire_boite(bDomicile, 1);
    }
  } else if (controle == v.tb + t6) {
    const std::string t = v.texte(t6);
    // The meaning of text 6 depends on the specialty: numbers of the Bio table, LPP items, or else
    // a CCAM code recognised by its seven characters.
    if (EstSpecialiteLB(specialite) != 0) {
      int64_t somme = 0;
      for (const std::string& e : elements(t, " +,;-/")) {
        int64_t numero = 0;
        if (!entier_texte(e, numero)) continue;
        // Rebuilding the key from the number drops leading zeros, so "0042" is looked up as "42".
        const std::string cle = std::to_string(numero);
        char c1[64] = {};
        int64_t coefficient = 0;
        if (Table_LirePeriode(cle.c_str(), cle.size(), 1, "Bio", c1, sizeof c1, 8,
                              static_cast<uint64_t>(v.date(dExecution))) == 1 &&
            entier_texte(c1, coefficient))
          somme += coefficient;
      }
      v.ecrire_texte(tCode, "B");
      // The table holds coefficients in hundredths: items of 2700 and 1350 add up to 4050, shown
      // as 40.50.
      v.ecrire_nombre(nCoefficient, static_cast<double>(somme) / 100.0);
    } else if (EstSpecialitePH(specialite) != 0 || EstSpecialiteAM(specialite) != 0) {
      std::string code;
      const int64_t somme = somme_lpp(v, &code);
      // The last item found decides the act code; if none gives one, the typed code is kept.
      if (!code.empty()) v.ecrire_texte(tCode, code, kCodeMax);
      // Quantity 3 and a sum of 1250 hundredths give 3750, so 37.50 euros. If no item was found
      // the fee becomes 0.
      v.ecrire_nombre(nHonoraires,
                      static_cast<double>(ArrondiEntier(static_cast<double>(v.entier(iQuantite)) *
                                                        static_cast<double>(somme))) / 100.0);
    } else if (t.size() == 7) {
      v.ecrire_texte(t6, majuscules(t));
      // Both texts must be written before the computation, which takes the CCAM path only for the
      // code "CCAM" with a seven-character text 6.
      v.ecrire_texte(tCode, "CCAM");
      calculer_honoraires(v);
    }
    // The values are read again because the branches above may have just rewritten them.
    if (code_tarif(v) == "CCAM" && v.texte(t6).size() == 7) {
      // Starts at 1 so that the qualifier is replaced only when the lookup explicitly answers 0.
      int32_t indicateur = 1;
      char date[16];
      std::snprintf(date, sizeof date, "%08lld", static_cast<long long>(v.date(dExecution)));
      CCAM22_IndicateurCode(v.texte(t6).c_str(), date, 1, &indicateur);
      if (indicateur == 0 && ligne_existe("N", "Qualific"))
        v.ecrire_texte(tQualificatif, table("N", 1, "Qualific"));
    }
    Dlg_SignalerModification(1);
  } else if (controle == v.tb + t7 || controle == v.tb + t8) {
    calculer_honoraires(v);
  } else if (controle == v.tb + t9) {
    const std::string code = v.texte(tCode);
    // Any other code leaves `nom` null, and the fee is then untouched.
    const char* nom = code == "GHS" || code == "ghs" ? "Ghs" : code == "GHT" || code == "ght" ? "Ght" : nullptr;
    const std::vector<std::string> numeros = elements(v.texte(t9), " +,;-/");
    int64_t numero = 0;
    // Only a single number can be priced; with several, the fee stays as it was.
    if (nom != nullptr && numeros.size() == 1 && entier_texte(numeros[0], numero)) {
      char cle[16], c1[64] = {};
      // Keys have four digits with leading zeros: 57 becomes "0057".
      std::snprintf(cle, sizeof cle, "%04lld", static_cast<long long>(numero % 10000));
      int64_t prix = 0;
      if (Table_LirePeriode(cle, std::strlen(cle), 1, nom, c1, sizeof c1, 2,
                            static_cast<uint64_t>(v.date(dExecution))) != 1 ||
          !entier_texte(c1, prix))
        prix = 0;
      v.ecrire_nombre(nHonoraires, static_cast<double>(prix) / 100.0);
    }
  } else if (controle == v.tb + tQualificatif) {
    // The line's existence is tested first because `qualificatif_g` is empty when it is missing;
    // an empty qualifier would then match and wipe the fee.
    if (ligne_existe("G", "Qualific") && v.texte(tQualificatif) == qualificatif_g)
      v.ecrire_nombre(nHonoraires, 0);
  } else if (controle == v.bb + bNuit || controle == v.bb + bDimanche) {
    const int32_t k = controle - v.bb;
    // Clearing the other box must come before the computation, which would otherwise add both
    // supplements. Unchecking one box does not touch the other.
    if (v.boite(k) != 0) v.ecrire_boite(k == bNuit ? bDimanche : bNuit, 0);
    calculer_honoraires(v);
  } else if (controle == v.bb + bALD) {
    const std::string type = Ini_LireCle("FSE", "Type", "S", Chemin_ProfilPrincipal(), 8);
    // With a type starting with 'S' the box cannot stay checked: it is cleared as soon as it is
    // changed.
    if (!type.empty() && type[0] == 'S') v.ecrire_boite(bALD, 0);
  } else if (controle == v.bb + bRembExcep || controle == v.bb + bSupplCharge ||
             controle == v.ib + iAssociation || controle == v.nb + nCoefficient) {
    calculer_honoraires(v);
  } else if (controle == v.bb + bDEP) {
    // The prior agreement's date is compulsory only while its box is checked, and its control is
    // redrawn to show the change.
    Dlg_DateObligatoire(dDEP, v.boite(bDEP) != 0 ? 1 : 0);
    v.redessiner(v.db + 3 * dDEP);
  } else if (controle == v.ib + iQuantite || controle == v.db + 3 * dExecution) {
    calculer_honoraires(v);
    const std::string c = code_tarif(v);
    if (!c.empty() && EstCodeProduitLPP(c.c_str(), c.size()) != 0) {
      // For an LPP product the item prices replace the fee just computed, but only when they add
      // up to something. The null pointer leaves the act code as typed.
      const int64_t somme = somme_lpp(v, nullptr);
      if (somme != 0)
        v.ecrire_nombre(nHonoraires,
                        static_cast<double>(ArrondiEntier(static_cast<double>(v.entier(iQuantite)) *
                                                          static_cast<double>(somme))) / 100.0);
    }
  } else if (controle == v.ib + iAbattement) {
    if (EstSpecialiteAM(specialite) != 0 && v.entier(iAbattement) == 100) {
      if (ligne_existe("G", "Qualific")) v.ecrire_texte(tQualificatif, qualificatif_g);
      // A full reduction makes the act free even when the table has no "G" line to supply a
      // qualifier.
      v.ecrire_nombre(nHonoraires, 0);
    }
  }
  return 0;
}

// The parameters follow the callbacks' order: flag, base, values, count for each family. Many are
// plain int32_t, so swapping two would still compile.
Dialogue dialogue(int32_t td, int32_t tb, char** t, int32_t tn, int32_t bd, int32_t bb, int32_t* b,
                  int32_t bn, int32_t id, int32_t ib, int32_t* i, int32_t in, int32_t nd, int32_t nb,
                  double* n, int32_t nn, int32_t dd, int32_t db, int64_t* d, int32_t dn) {
  Dialogue v;
  v.td = td, v.tb = tb, v.t = t, v.tn = tn;
  v.bd = bd, v.bb = bb, v.b = b, v.bn = bn;
  v.id = id, v.ib = ib, v.i = i, v.in = in;
  v.nd = nd, v.nb = nb, v.n = n, v.nn = nn;
  v.dd = dd, v.db = db, v.d = d, v.dn = dn;
  return v;
}

// The notifications before the dialog, as change callbacks on the dialog model.
int32_t notification_code(int32_t controle, int32_t td, int32_t tb, char** t, int32_t tn,
                          int32_t bd, int32_t bb, int32_t* b, int32_t bn, int32_t id, int32_t ib,
                          int32_t* i, int32_t in, int32_t nd, int32_t nb, double* n, int32_t nn,
                          int32_t dd, int32_t db, int64_t* d, int32_t dn, char* sortie,
                          int32_t taille) {
  Dialogue v = dialogue(td, tb, t, tn, bd, bb, b, bn, id, ib, i, in, nd, nb, n, nn, dd, db, d, dn);
  // For any other control nothing is computed, and the answer is an empty list with count 0.
  if (controle == tb + tCode) calculer_honoraires(v);
  return v.rendre(sortie, taille);
}
int32_t notification_qualificatif(int32_t controle, int32_t td, int32_t tb, char** t, int32_t tn,
                                  int32_t bd, int32_t bb, int32_t* b, int32_t bn, int32_t id,
                                  int32_t ib, int32_t* i, int32_t in, int32_t nd, int32_t nb,
                                  double* n, int32_t nn, int32_t dd, int32_t db, int64_t* d,
                                  int32_t dn, char* sortie, int32_t taille) {
  Dialogue v = dialogue(td, tb, t, tn, bd, bb, b, bn, id, ib, i, in, nd, nb, n, nn, dd, db, d, dn);
  if (controle != tb + tCode) return 0;
  // Stays 0 if the field is missing, so the qualifier is then left alone.
  int64_t drapeaux = 0;
  KOB_Get_field_int(zf::kDrapeaux, 1, zf::champ::kDrapeauxDroits, ZoneFacture.donnees,
                    ZoneFacture.utilise, &drapeaux);
  // A qualifier already starting with 'G' is respected, and nothing is written when the table has
  // no "N" line, which would blank the control.
  if ((drapeaux & zf::kDroitAME) != 0 && v.texte(tQualificatif).rfind('G', 0) != 0 &&
      ligne_existe("N", "Qualific"))
    v.ecrire_texte(tQualificatif, table("N", 1, "Qualific"));
  return v.rendre(sortie, taille);
}
int32_t notification_date(int32_t controle, int32_t td, int32_t tb, char** t, int32_t tn,
                          int32_t bd, int32_t bb, int32_t* b, int32_t bn, int32_t id, int32_t ib,
                          int32_t* i, int32_t in, int32_t nd, int32_t nb, double* n, int32_t nn,
                          int32_t dd, int32_t db, int64_t* d, int32_t dn, char* sortie,
                          int32_t taille) {
  Dialogue v = dialogue(td, tb, t, tn, bd, bb, b, bn, id, ib, i, in, nd, nb, n, nn, dd, db, d, dn);
  if (controle != db + 3 * dExecution) return 0;
  const int64_t date = v.date(dExecution);
  char jjmmaaaa[16];
  // The two calendar calls want different forms. 20240714 gives 14 by % 100, 07 by / 100 % 100 and
  // 2024 by / 10000, so "14/07/2024" here and "20240714" below.
  std::snprintf(jjmmaaaa, sizeof jjmmaaaa, "%02lld/%02lld/%04lld",
                static_cast<long long>(date % 100), static_cast<long long>(date / 100 % 100),
                static_cast<long long>(date / 10000 % 10000));
  char aaaammjj[16];
  std::snprintf(aaaammjj, sizeof aaaammjj, "%08lld", static_cast<long long>(date));
  const int32_t ferie = EstDimanche(aaaammjj) != 0 || EstJourFerie(jjmmaaaa) != 0 ? 1 : 0;
  // Written in both cases, so an ordinary day unchecks a box left from another date.
  v.ecrire_boite(bDimanche, ferie);
  return v.rendre(sortie, taille);
}

// Normalises the code in place and answers whether every character was acceptable. It goes on
// after an illicit one, so the code comes back fully converted even when refused.
bool caracteres_code(std::string& code) {
  bool licite = true;
  for (char& c : code) {
    const auto u = static_cast<unsigned char>(c);
    // isalnum depends on the locale and may accept accented bytes; the 0x80 test leaves those to
    // the table below.
    if (std::isalnum(u) != 0 && u < 0x80) {
      c = static_cast<char>(std::toupper(u));
      continue;
    }
    if (c == ' ') continue;
    // Accented letters fold to their base letter; anything else is illicit.
    static constexpr std::string_view kAccents =
        "\xc0\xc1\xc2\xc3\xc4\xc5\xe0\xe1\xe2\xe3\xe4\xe5\xc8\xc9\xca\xcb\xe8\xe9\xea\xeb"
        "\xcc\xcd\xce\xcf\xec\xed\xee\xef\xd2\xd3\xd4\xd5\xd6\xf2\xf3\xf4\xf5\xf6\xd9\xda\xdb\xdc"
        "\xf9\xfa\xfb\xfc\xc7\xe7\xd1\xf1";
    // Position p here is the base letter of position p in kAccents, so the two strings must keep
    // the same length and order.
    static constexpr std::string_view kBases = "AAAAAAAAAAAAEEEEEEEEIIIIIIIIOOOOOOOOOOUUUUUUUUCCNN";
    const std::size_t p = kAccents.find(c);
    if (p != std::string_view::npos) {
      c = kBases[p];
      continue;
    }
    c = ' ';
    licite = false;
  }
  return licite;
}

}  // namespace

// Works in hundredths throughout and writes nothing to the dialog, so it can be called for any set
// of values. Null texts are treated as empty.
int64_t SaisieActe_Honoraires(const SaisieActeValeurs& v) {
  std::string code = majuscules(v.code != nullptr ? v.code : "");
  if (code.size() > kCodeTarif) code.resize(kCodeTarif);
  const uint32_t date = static_cast<uint32_t>(v.date);
  const std::string qualificatif = v.qualificatif != nullptr ? v.qualificatif : "";
  // The coefficient also becomes hundredths: 1.5 gives 150, the form the surcharge functions
  // receive.
  const int64_t coefficient = ArrondiEntier(v.coefficient * 100.0);
  int64_t t = 0;
  if (code != "HN" && qualificatif != table("G", 1, "Qualific") && !code.empty())
    t = tarif(code, date, kTarifActe);
  // A tariff of 2300 with quantity 2 and coefficient 1.5 gives 2300 * 2 * 150 / 100 = 6900.
  int64_t f = ArrondiEntier(static_cast<double>(t) * v.quantite * static_cast<double>(coefficient) / 100.0);
  const bool pourcentage =
      !code.empty() && Acte_CategorieMajoration(code.c_str(), code.size(), static_cast<int32_t>(coefficient)) == 2;
  // The supplement is added after the multiplication, so it counts once whatever the quantity. In
  // the percentage form it is first converted using the coefficient and the act's tariff.
  if (v.nuit != 0 && !code.empty()) {
    int64_t s = tarif(code, date, kTarifMajorationNuit);
    if (pourcentage) s = Majoration_NuitPourcentage(s, coefficient, t);
    f += s;
  }
  if (v.dimanche != 0 && !code.empty()) {
    int64_t s = tarif(code, date, kTarifMajorationFerie);
    if (pourcentage) s = Majoration_FeriePourcentage(s, coefficient, t);
    f += s;
  }
  const std::string ccam = v.code_ccam != nullptr ? v.code_ccam : "";
  if (code == "CCAM" && ccam.size() == 7) {
    char date_heure[16];
    std::snprintf(date_heure, sizeof date_heure, "%08lld0000", static_cast<long long>(v.date));
    int64_t base = 0;
    // A request that answers 0 leaves no usable base, so the fee becomes 0 rather than keeping the
    // amount computed above.
    if (AppliquerRegleCBaseIncrement(zf::kDetailActe, actes_deja_saisis(), "CCAM", date_heure,
                                     v.domicile, ccam.c_str(),
                                     v.activite_phase != nullptr ? v.activite_phase : "",
                                     v.modificateurs != nullptr ? v.modificateurs : "",
                                     v.association, v.remboursement_exceptionnel,
                                     v.supplement_charge, ZoneFacture.donnees, ZoneFacture.utilise,
                                     &base) == 0)
      base = 0;
    // This replaces the fee, supplements included. The coefficient is used as typed, not in
    // hundredths: quantity 2, base 3000 and coefficient 0.5 give 3000.
    f = ArrondiEntier(static_cast<double>(v.quantite) * static_cast<double>(base) * v.coefficient);
  }
  // Comes last so that it applies to the ordinary and the CCAM fee alike.
  if (Ressource_Existe(kOptionCoefficientActe) != 0)
    f = ArrondiEntier(static_cast<double>(f) * LireCoefficient());
  return f;
}

int32_t SaisieActe_SurChangement(int32_t controle, int32_t td, int32_t tb, char** t, int32_t tn,
                                 int32_t bd, int32_t bb, int32_t* b, int32_t bn, int32_t id,
                                 int32_t ib, int32_t* i, int32_t in, int32_t nd, int32_t nb,
                                 double* n, int32_t nn, int32_t dd, int32_t db, int64_t* d,
                                 int32_t dn, char* sortie, int32_t taille) {
  Dialogue v = dialogue(td, tb, t, tn, bd, bb, b, bn, id, ib, i, in, nd, nb, n, nn, dd, db, d, dn);
  changement(controle, v);
  return v.rendre(sortie, taille);
}

int32_t SaisieActe_Valider(int64_t fenetre, int32_t td, char** t, int32_t tn, int32_t bd, int32_t* b,
                           int32_t bn, int32_t id, int32_t* i, int32_t in, int32_t nd, double* n,
                           int32_t nn, int32_t dd, int64_t* d, int32_t dn) {
  // The bases are 0 because no redraw list is returned from a validation.
  Dialogue v = dialogue(td, 0, t, tn, bd, 0, b, bn, id, 0, i, in, nd, 0, n, nn, dd, 0, d, dn);
  int32_t accepte = 1;
  // Records the refusal without leaving the function, so the user gets the messages of the later
  // checks too.
  const auto refuser = [&](const char* message, const char* titre) {
    Dlg_MessageRefus(fenetre, message, titre, kIconeErreur);
    accepte = 0;
  };
  std::string code = v.texte(tCode);
  if (!caracteres_code(code))
    refuser("Erreur de saisie du code - caractères illicites"_w1252.c_str(), "Code d'acte");
  // The normalised code is written back even after a refusal, with blanks in place of the illicit
  // characters.
  if (v.a_texte(tCode)) v.ecrire_texte(tCode, code);
  // Guarantees that text 6 is among the values; a dialog with fewer texts skips the biology and
  // CCAM checks.
  const bool sept = td != 0 && tn >= 7;
  const std::string c = majuscules(code);
  const std::string texte6 = v.texte(t6), ap = v.texte(t7), mod = v.texte(t8);
  if (sept && c == "B" && texte6.find_first_of("0123456789") == std::string::npos)
    refuser("Erreur de saisie du code affiné"_w1252.c_str(), "Code affiné"_w1252.c_str());
  if (sept && c == "CCAM") {
    const std::string titre = "Codes activité-phase CCAM"_w1252.c_str();
    if (ap.size() < 2)
      refuser("Erreur de saisie du couple activité-phase - 2 valeurs sont attendues"_w1252.c_str(),
              titre.c_str());
    // An empty text passes this test, so it is refused only once, by the length check above.
    if (!std::all_of(ap.begin(), ap.end(), [](char x) { return x >= '0' && x <= '9'; }))
      refuser("Erreur de saisie du couple activité-phase - valeurs illicites"_w1252.c_str(), titre.c_str());
    if (!std::all_of(mod.begin(), mod.end(),
                     [](char x) { return (x >= 'A' && x <= 'Z') || (x >= '0' && x <= '9') || x == ' '; }))
      refuser("Erreur de saisie du ou des modificateurs - caractères illicites"_w1252.c_str(),
              "Modificateur(s) CCAM");
  }
  if (sept && c == "B" && (v.boite(bNuit) != 0 || v.boite(bDimanche) != 0))
    refuser("Options non valables pour le code de biologie", "Majorations");
  if (sept && c == "CCAM" && (v.boite(bNuit) != 0 || v.boite(bDimanche) != 0 || v.boite(bUrgence) != 0))
    refuser("Option(s) non valable(s) en codage CCAM : utiliser un modificateur", "Majorations");
  if (EstSpecialiteAM(SpecialiteCourante()) != 0) {
    const int32_t a = v.entier(iAbattement);
    const std::string titre = "Coefficient d'abattement des montants";
    if (a != 0 && a != 50 && a != 100)
      refuser("Le coefficient d'abattement saisi est incorrect\n(valeurs licites 0, 50 ou 100%)",
              titre.c_str());
    // A value such as 30 on an act not starting with "IK" fails both this check and the previous
    // one, and leaves two messages.
    if (c.rfind("IK", 0) != 0 && a != 0)
      refuser("Ce coefficient d'abattement ne peut s'appliquer qu'à des actes IKx\n(seule valeur licite 0%)"_w1252.c_str(),
              titre.c_str());
  }
  if (v.nombre(nHonoraires) > 99999)
    refuser("Erreur de saisie du montant des honoraires", "Montant des honoraires");
  if (v.nombre(nCoefficient) > 9999) {
    refuser("Erreur de saisie du coefficient", "Coefficient d'acte");
    return 0;
  }
  return accepte;
}

// The dialog model supplies the value arrays and calls the function given; the same holds for the
// next two notifications.
int32_t SaisieActe_SurCode() { return Dlg_NotifierSaisieVers(tCode, notification_code); }
int32_t SaisieActe_SurCodeQualificatif() {
  return Dlg_NotifierSaisieVers(tCode, notification_qualificatif);
}
int32_t SaisieActe_SurDate() { return Dlg_NotifierDateVers(dExecution, notification_date); }

void ControlesSaisie_Installer() {
  // The table handed back is completed and put in again, so the places not set below keep what it
  // held. Both calls are needed: between them the service table is an empty one.
  ServicesSaisieActes s = SaisieActes_DefinirServices(ServicesSaisieActes{});
  s.ActeDlg_SurChangement = SaisieActe_SurChangement;
  s.ActeDlg_Valider = SaisieActe_Valider;
  // The names do not line up: the fee place receives SaisieActe_SurCode, while the SurCode place
  // receives the qualifier notification.
  s.ActeDlg_CalculerHonoraires = SaisieActe_SurCode;
  s.ActeDlg_SurCode = SaisieActe_SurCodeQualificatif;
  s.ActeDlg_SurDate = SaisieActe_SurDate;
  SaisieActes_DefinirServices(s);
}
