/*
 * Copies the fixed-width fields of the invoice workspace into strings and places them on the sheet
 * through a Feuille, which carries the layout, the print flag and the truncated metrics to the
 * block functions. Within a line, the x returned by one text is where the next one starts; blocks
 * that must keep their place move y even when a field is empty. Act lists are split by elements,
 * walked by dessiner_colonne and drawn item by item by dessiner_element under the column's rule.
 * ImprimerFacture draws the heads, then the columns, then the totals once no column has items
 * left. While it returns 1 the caller must call it again on a new page: the cursor in the
 * workspace links the calls and has to be 0 before a new print.
 */
#include "dessin_feuille.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "configuration_demarrage.h"
#include "conversion_decimale.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dessin_texte.h"
#include "espace_facture.h"
#include "profils.h"

namespace {

using namespace thelvane::cp1252;

constexpr int32_t kSansFond = 255;
constexpr int32_t kCouleurAlerte = 9;
constexpr int32_t kCouleurAdr = 2;
constexpr int32_t kCouleurApOB = 12;

// A fixed-width workspace field as a text (it may fill its width without a terminator).
template <std::size_t N>
std::string champ(const char (&c)[N]) {
  // strnlen stops at N, so a full field yields N characters without reading past it. An empty
  // field gives an empty string, which is what the callers test before drawing.
  return std::string(c, strnlen(c, N));
}

// The items of a '+'- or ','-separated list.
std::vector<std::string> elements(const std::string& liste) {
  std::vector<std::string> r;
  std::string courant;
  for (char c : liste) {
    if (c == '+' || c == ',') {
      r.push_back(courant);
      courant.clear();
    } else {
      courant += c;
    }
  }
  r.push_back(courant);
  return r;
}

// One sheet being drawn: the layout, the target and the drawing values.
struct Feuille {
  // Held by reference: the layout must outlive the Feuille.
  const DispositionFeuille& d;
  bool impression;
  // The metrics are whole units, so fractions are lost here and not at each use: a font size of 11
  // gives s34 = 33 / 4 = 8.
  int32_t dx, lh, lb, s, s34, couleur;

  Feuille(const DispositionFeuille& disposition, bool imprime)
      : d(disposition),
        impression(imprime),
        dx(static_cast<int32_t>(disposition.avance)),
        lh(static_cast<int32_t>(disposition.hauteur_ligne)),
        lb(static_cast<int32_t>(disposition.pas_bnf)),
        s(disposition.taille_police),
        s34(disposition.taille_police * 3 / 4),
        couleur(disposition.couleur_texte) {}

  // The x just after the text.
  int32_t texte(const std::string& t, int32_t x, int32_t y, int32_t taille, int32_t couleur_t,
                int32_t largeur = 0) const {
    return DessinerTexte(t.c_str(), x, y, taille, couleur_t, kSansFond, largeur);
  }
  int32_t texte(const std::string& t, int32_t x, int32_t y) const {
    return texte(t, x, y, s, couleur);
  }
  // A sequence of texts on one line, each DX after the previous; empty ones skipped. The x after
  // the last one plus DX.
  int32_t suite(std::initializer_list<std::string> textes, int32_t x, int32_t y,
                int32_t taille) const {
    // An empty text adds neither width nor gap, so a missing title leaves no hole before the name.
    // When all of them are empty, the starting x comes back unchanged, without DX.
    for (const std::string& t : textes) {
      if (t.empty()) continue;
      x = texte(t, x, y, taille, couleur) + dx;
    }
    return x;
  }
  void marque(const PointFeuille& p) const { texte("X", p.x + 1, p.y + 1); }
};

// The registration number with "-" before its two key digits.
std::string numero_avec_cle(const std::string& n) {
  // Numbers of 13 characters or fewer are taken to have no key and stay as they are;
  // "123456789012345" becomes "1234567890123-45".
  if (n.size() <= 13) return n;
  return n.substr(0, 13) + "-" + n.substr(13);
}

// Patient.par of the interface directory: [Bénéficiaire] key, then [Beneficiaire] over it.
std::string valeur_patient(const char* cle_accentuee, const char* cle) {
  const std::string chemin = Chemin_FichierInterfaceTexte("Patient.par");
  char premier[128] = {};
  char second[128] = {};
  const std::string section = "Bénéficiaire"_w1252.c_str();
  GetPrivateProfileString(section.c_str(), cle_accentuee, "", premier, sizeof premier,
                          chemin.c_str());
  // The value found under the accented names serves as the default here, so the unaccented key
  // wins when it is present and the accented one is used when it is absent. Values longer than 127
  // characters are cut by the buffers.
  GetPrivateProfileString("Beneficiaire", cle, premier, second, sizeof second, chemin.c_str());
  return second;
}

// The test is case-sensitive and looks at the first letter alone: "O" and "Oui" pass, "oui" and an
// empty value do not.
bool commence_par_o(const std::string& v) { return !v.empty() && v[0] == 'O'; }

// The practitioner block of the main window and of the laboratory page. `labo`: "Identification"
// in place of the invoicing number label, no national-identifier line.
void dessiner_praticien(const Feuille& f, const ZoneFacturePS& ps, bool labo) {
  // Steps are taken whether or not the fields are filled, so each line has a fixed height. With LH
  // = 14 the offsets from the first line are 14 for the speciality, 28 for the number, 28 + 14 +
  // 21 = 63 for the convention, 63 + 10 = 73 for the tariff zone and 83 for the last code. With
  // `labo` the three last ones are 14 higher.
  const DispositionFeuille& d = f.d;
  const int32_t x0 = d.ps.x + 5;
  int32_t y = d.ps.y + 10;
  f.suite({champ(ps.civilite), champ(ps.nom), champ(ps.prenom)}, x0, y, f.s);
  const std::string specialite = champ(ps.specialite);
  if (!specialite.empty()) f.texte(specialite, x0, y + f.lh);
  y += 2 * f.lh;
  const std::string num = champ(ps.num);
  if (!num.empty()) f.suite({labo ? "Identification : " : "Num. facturation : ", num}, x0, y, f.s);
  // The workspace keeps no national identifier: its line stays empty but keeps its place.
  if (!labo) y += f.lh;
  y += f.lh * 3 / 2;
  const std::string convention = champ(ps.codeConv);
  if (!convention.empty()) f.texte(convention, x0, y, f.s34, f.couleur);
  y += f.lh * 3 / 4;
  const std::string zone = champ(ps.codeZoneTarif);
  if (!zone.empty()) f.texte(zone, x0, y, f.s34, f.couleur);
  const std::string ik = champ(ps.codeZoneIK);
  if (!ik.empty()) f.texte(ik, x0, y + f.lh * 3 / 4, f.s34, f.couleur);
}

// The AMC identification line: omitted on an FSE print when it holds a "-"; whole on a print;
// on the screen cut at its last space, its "_<ADR>" or "_<IDB>" tag in the ADR colour.
void dessiner_amc(const Feuille& f, const std::string& amc, int32_t x0, int32_t y,
                  bool impression_fse) {
  if (amc.empty()) return;
  if (impression_fse && amc.find('-') != std::string::npos) return;
  if (f.impression) {
    f.texte(amc, x0, y);
    return;
  }
  std::string t = amc;
  // What follows the last space is dropped before the tag is looked for, so a tag is kept when it
  // stands ahead of that space: "MUT 12_<ADR> 345" becomes "MUT 12_<ADR>".
  if (const std::size_t espace = t.rfind(' '); espace != std::string::npos) t.resize(espace);
  std::size_t etiquette = t.find("_<ADR>");
  if (etiquette == std::string::npos) etiquette = t.find("_<IDB>");
  if (etiquette == std::string::npos) {
    f.texte(t, x0, y);
    return;
  }
  const int32_t x = f.texte(t.substr(0, etiquette), x0, y);
  // The "_" separates the name from the tag and is not drawn: "MUT 12" in the text colour, then
  // "<ADR>" directly after it.
  f.texte(t.substr(etiquette + 1), x, y, f.s, kCouleurAdr);
}

// Draws the block from top to bottom with y as a running position. The screen has lines a print
// lacks (the scheme, and the rights when they are known), so the mutual insurer's line sits at a
// different height in the two cases. A DRE print counts as a print here, but not as an FSE print.
void dessiner_beneficiaire(const Feuille& f, const ZonesFacture& z, bool dre) {
  const DispositionFeuille& d = f.d;
  const bool impression_fse = f.impression && !dre;
  const int32_t x0 = d.bnf.x + 5;
  int32_t y = d.bnf.y;
  f.suite({champ(z.benef.nom), champ(z.benef.prenom)}, x0, y + 10, f.s);
  y += f.lb + 10;
  const std::string numero = champ(z.benef.num);
  if (!numero.empty()) {
    if (f.impression)
      f.texte(numero_avec_cle(numero), x0, y);
    else
      f.suite({"N° :"_w1252.c_str(), numero_avec_cle(numero)}, x0, y, f.s);
  }
  // The scheme line takes its step on the screen even when the scheme is empty; on a print the
  // birth date comes directly under the number.
  if (!f.impression) {
    y += f.lb;
    const std::string regime = champ(z.assu.organisme);
    if (!regime.empty()) {
      const int32_t x = f.texte(regime, x0, y);
      // The migrant status is not in the workspace record used here: it is read from Patient.par,
      // and just when a scheme was drawn, since the note is placed after that text.
      if (commence_par_o(valeur_patient("Migrant", "Migrant")))
        f.texte("autre sit. de migrant", x + 2 * f.dx, y + 3, f.s34, f.couleur);
    }
  }
  y += f.lb;
  // From here x runs along the line: the date and the tags that are present push the following
  // ones to the right, and absent ones take little or no room.
  int32_t x = x0;
  const std::string naissance = champ(z.benef.date_naissance);
  if (!naissance.empty()) x = f.texte(naissance, x0, y) + f.dx;
  x += f.dx / 2;
  // The first letter of the rights picks the tags: 'F' gives both "#" and "<ADR>", 'N' gives "#",
  // 'A' gives "<ADR>", another letter gives neither. An empty field suppresses this whole group,
  // "<ApOB>" included, and later the rights line too.
  const char sorte = z.benef.droits[0];
  if (!f.impression && sorte != '\0') {
    if (sorte == 'F' || sorte == 'N') x = f.texte("#", x, y, f.s, kCouleurAlerte);
    if (EOB_ModeActif() != 0) x = f.texte("<ApOB>", x, y, f.s, kCouleurApOB);
    if (sorte == 'F' || sorte == 'A') x = f.texte("<ADR>", x, y, f.s, kCouleurAdr);
    x += f.dx / 3;
  }
  // A filled field other than 'O' draws no tag but still adds the gap.
  if (z.benef.ald[0] != '\0') {
    if (z.benef.ald[0] == 'O') x = f.texte("[ALD]", x, y);
    x += f.dx / 3;
  }
  if (!f.impression) {
    // The treating-doctor flag of the workspace's care-pathway record.
    const char mt = z.mt.top_MT[0];
    if (mt == 'N') {
      f.texte("[MT]", x, y);
      // Drawn at the same x and y as "[MT]", so the dashes lie over the tag and strike it out; x
      // must not be advanced between the two calls.
      f.texte("-----", x, y);
    } else if (mt == 'O') {
      f.texte("[MT]", x, y);
    }
    // The extra step is taken inside the test, so without rights information the mutual insurer's
    // line moves up instead of leaving a blank line.
    if (sorte != '\0') {
      y += f.lb;
      const int32_t xd = f.texte("Droits AMO ", x0, y, f.s34, f.couleur);
      std::string cfe = valeur_patient("CFE", "CFE");
      // Migrant is consulted when CFE is empty, not when it is negative: CFE = "N" with Migrant =
      // "O" still shows "ouverts". The period is shown when the value retained starts with 'O'.
      if (cfe.empty()) cfe = valeur_patient("Migrant", "Migrant");
      if (commence_par_o(cfe)) {
        int32_t xs = f.texte(" du ", xd, y, f.s34, f.couleur);
        xs = f.texte(valeur_patient("Début_AMO"_w1252.c_str(), "Debut_AMO"), xs, y, f.s34, f.couleur);
        xs = f.texte(" au ", xs, y, f.s34, f.couleur);
        f.texte(valeur_patient("Fin_AMO", "Fin_AMO"), xs, y, f.s34, f.couleur);
      } else {
        f.texte("ouverts", xd, y, f.s34, f.couleur);
      }
    }
  }
  y += f.lb;
  dessiner_amc(f, champ(z.benef.mutuelle), x0, y, impression_fse);
  const std::string second = champ(z.benef.adressage);
  // The second line is left out of an FSE print; the screen and the DRE show it, one step under
  // the insurer's line and in the small size.
  if ((!f.impression || dre) && !second.empty()) f.texte(second, x0, y + f.lb, f.s34, f.couleur);
}

// Printed head: address, AMO identification, invoice number and date, prescriber and
// prescription date.
void dessiner_entete_impression(const Feuille& f, const ZonesFacture& z) {
  const DispositionFeuille& d = f.d;
  const std::string adresse = champ(z.benef.adresse);
  if (!adresse.empty()) f.texte(adresse, d.adr.x + 1, d.adr.y + 1);
  int32_t x = d.amo.x + 1;
  // The three parts are joined without a gap, as no DX is added: "01", "751" and "0000" print as
  // "017510000". An empty part is skipped and the next one takes its place.
  for (const std::string& t : {champ(z.assu.regime), champ(z.assu.caisse), champ(z.assu.centre)})
    if (!t.empty()) x = f.texte(t, x, d.amo.y + 1);
  const std::string numero = champ(z.fse.fact_num);
  if (!numero.empty()) f.texte(numero, d.nuf.x + 1, d.nuf.y + 1);
  const std::string date = champ(z.fse.fact_date);
  if (!date.empty()) f.texte(date, d.dtf.x + 1, d.dtf.y + 1);
  const std::string prescripteur = champ(z.fse.presc_num);
  if (!prescripteur.empty()) f.texte(prescripteur, d.psp.x, d.psp.y);
  const std::string prescription = champ(z.fse.presc_date);
  if (!prescription.empty()) f.texte(prescription, d.psp2.x, d.psp2.y);
}

// The marks of the nature of insurance, the exoneration and the care pathway (FSE print).
void dessiner_marques(const Feuille& f, const ZonesFacture& z) {
  const DispositionFeuille& d = f.d;
  const std::string accident = champ(z.fse.acc_date);
  // A letter outside the three cases, an empty field included, leaves the insurance and
  // exoneration boxes unmarked; the care pathway further down is still handled.
  switch (z.fse.code_assurance[0]) {
    case 'M':
      f.marque(d.assm);
      f.texte(accident, d.assm2.x + 1, d.assm2.y + 1);
      break;
    case 'A':
      f.marque(d.assa);
      f.texte(accident, d.assa2.x + 1, d.assa2.y + 1);
      break;
    case ' ': {
      f.marque(d.ass);
      // Under the ' ' nature, an accident date selects the box that goes with a date and is
      // written beside it; without a date the other box is marked.
      if (!accident.empty()) {
        f.marque(d.ass3);
        f.texte(accident, d.ass4.x + 1, d.ass4.y + 1);
      } else {
        f.marque(d.ass2);
      }
      const std::string ald = champ(z.fse.ald);
      const std::vector<std::string> ald_actes = elements(ald);
      // Every act must carry exactly a lower-case "o": "o+o" qualifies, while "o+n", "o+" (its
      // last item is empty) and an empty list do not.
      const bool toutes_ald =
          !ald.empty() && std::all_of(ald_actes.begin(), ald_actes.end(),
                                      [](const std::string& a) { return a == "o"; });
      // This takes priority over the exoneration code, which is not read when all acts qualify.
      if (toutes_ald) {
        f.marque(d.aldg);
        f.marque(d.etm2);
      } else {
        switch (z.fse.exo[0]) {
          case '0': f.marque(d.etm1); break;
          case '5': f.marque(d.prev2); f.marque(d.etm2); break;
          case '7': f.marque(d.prev1); f.marque(d.etm2); break;
          // Catches every other code and an empty field as well, so one of the exoneration boxes
          // is marked in each case.
          default: f.marque(d.prev3); f.marque(d.etm2); break;
        }
      }
      break;
    }
    default:
      break;
  }
  const std::string pds = champ(z.mt.code_PdS);
  // Maps a care-pathway code to its place in d.pds. The order is that of the layout array, not of
  // the codes, so a new entry needs a matching point there. A code not listed draws nothing.
  static constexpr struct {
    const char* code;
    int indice;
  } kParcours[] = {{"04", 0}, {"11", 1}, {"09", 2}, {"02", 3}, {"08", 4}, {"05", 5}, {"13", 6}};
  for (const auto& p : kParcours) {
    if (pds != p.code) continue;
    const PointFeuille& point = d.pds[static_cast<std::size_t>(p.indice)];
    // Index 1 (code "11") is a place for writing and not a box: the name and first name go there
    // instead of an X.
    if (p.indice == 1)
      f.suite({champ(z.mt.nom), champ(z.mt.prenom)}, point.x + 1, point.y + 1, f.s);
    else
      f.marque(point);
  }
}

// The rule settles how an item is shortened or shrunk and whether the column's text width applies
// to it.
enum class Regle { numero, date, acte, codification, dent, centre };

struct Colonne {
  // Points into the layout, so a Colonne is valid no longer than the layout it was built from.
  const ColonneFeuille* position;  // for DEN: COD's inset, top, step and wrap shift
  const BoiteFeuille* boite = nullptr;  // DEN's box
  std::string liste;
  Regle regle;
};

// What one item of a column draws, with its size and how far it is lowered.
void dessiner_element(const Feuille& f, Regle regle, const std::string& element,
                      const std::string& codification, int32_t x, int32_t y, int32_t largeur,
                      float pas) {
  // A fifth of the line step, truncated: a step of 12 lowers small text by 2 units.
  const int32_t abaisse = static_cast<int32_t>(pas / 5);
  auto petit_si_long = [&](std::size_t limite) {
    if (element.size() > limite)
      f.texte(element, x, y + abaisse, f.s34, f.couleur, largeur);
    else
      f.texte(element, x, y, f.s, f.couleur, largeur);
  };
  switch (regle) {
    case Regle::numero:
      // A long item is drawn smaller and a little lower, so that it stays on its line.
      petit_si_long(2);
      return;
    case Regle::date:
      // Drops the century to fit the column: "12/03/2024" gives "12/03/" + "24" = "12/03/24".
      // Shorter texts are drawn as they are.
      f.texte(element.size() >= 10 ? element.substr(0, 6) + element.substr(8, 2) : element, x, y,
              f.s, f.couleur, largeur);
      return;
    case Regle::acte:
      // On a print, a codification of two characters or more replaces the act's letter, which is
      // then left out; the screen shows both.
      if (f.impression && codification.size() >= 2) return;
      f.texte(element, x, y);
      return;
    case Regle::codification: {
      const bool petit = element.size() > 16;
      const int32_t yy = petit ? y + abaisse : y;
      const int32_t taille = petit ? f.s34 : f.s;
      std::size_t debut = 0;
      // The words are drawn end to end and the spaces between them vanish: in "ABCD 1" the first
      // word spans 0 to 4, the second starts at 5 and touches it. Repeated spaces give empty
      // words, which are skipped. At the last word `fin` is the size, so `debut` becomes size + 1
      // and the loop ends.
      while (debut <= element.size()) {
        const std::size_t fin = std::min(element.find(' ', debut), element.size());
        if (fin > debut) x = f.texte(element.substr(debut, fin - debut), x, yy, taille, f.couleur);
        debut = fin + 1;
      }
      return;
    }
    case Regle::dent:
      petit_si_long(15);
      return;
    case Regle::centre:
      f.texte(element, x, y, f.s, f.couleur, largeur);
      return;
  }
}

// Walks one column from the print cursor; true when items remain for a further page.
bool dessiner_colonne(const Feuille& f, const Colonne& c, const std::vector<std::string>& codif,
                      int32_t curseur) {
  const std::vector<std::string> items = elements(c.liste);
  const ColonneFeuille& p = *c.position;
  // A box given separately replaces the position and extent of the column, while the inset, top,
  // step and wrap shift still come from `position`.
  const int32_t bx = c.boite != nullptr ? c.boite->x : p.x;
  const int32_t by = c.boite != nullptr ? c.boite->y : p.y;
  const int32_t bcy = c.boite != nullptr ? c.boite->cy : p.cy;
  const int32_t bcx = c.boite != nullptr ? c.boite->cx : p.cx;
  const bool gauche = c.regle == Regle::acte || c.regle == Regle::codification;
  // These two rules pass a width of 0 in place of the column's inner width: their texts start at
  // the inset and may run on.
  const int32_t largeur = gauche ? 0 : bcx - 2 * p.retrait;
  const int32_t n_items = static_cast<int32_t>(items.size());
  // The clamp keeps the index inside the list when the cursor is negative or beyond a short
  // column. The screen ignores the cursor and starts at the first item.
  const int32_t premier = f.impression ? std::min(std::max(curseur, 0), n_items - 1) : 0;
  const int32_t nb = f.d.nb_lignes;
  int32_t colonne_x = bx + p.retrait;
  int32_t y = by + p.haut;
  int32_t lignes = 0;
  auto suivant = [&] {
    ++lignes;
    y = by + static_cast<int32_t>(static_cast<float>(lignes) * p.pas);
    // A line is moved to the top when its middle would pass the bottom. With a height of 60 and a
    // step of 12, the line at 48 stays (54 fits) and the one at 60 wraps (66 does not).
    if (static_cast<float>(y) + p.pas / 2 > static_cast<float>(by + bcy)) {
      y = by + p.haut;
      colonne_x += p.decalage;
    }
  };
  for (int32_t i = premier; i < n_items; ++i) {
    const int32_t j = i - premier + 1;
    const std::string& element = items[static_cast<std::size_t>(i)];
    // Lists may differ in length, so an act without a codification gets an empty one. The
    // conditional yields a temporary string, which the const reference keeps alive for the pass
    // through the loop.
    const std::string& cod =
        static_cast<std::size_t>(i) < codif.size() ? codif[static_cast<std::size_t>(i)] : "";
    if (f.impression) {
      dessiner_element(f, c.regle, element, cod, colonne_x, y, largeur, p.pas);
      suivant();
      // j counts the lines of this page from 1. With 12 items and 10 lines, the first page stops
      // at i = 9 and returns true; the second starts at 10, draws two items and leaves the loop.
      if (j == nb) return i + 1 < n_items;
      continue;
    }
    const bool dernier = i + 1 == n_items;
    // With nb = 5 and 8 items, items 1 to 3 are drawn, "..." takes the fourth line, 5 to 7 are
    // passed over without moving y, and item 8 falls on the fifth line. With exactly 5 items, the
    // second condition draws item 4 instead of the dots, as nothing would be hidden.
    if (j <= nb - 2 || (j == nb - 1 && i + 2 >= n_items)) {
      dessiner_element(f, c.regle, element, cod, colonne_x, y, largeur, p.pas);
      suivant();
    } else if (j == nb - 1) {
      f.texte("...", colonne_x, y, f.s, f.couleur, largeur);
      suivant();
    } else if (dernier) {
      dessiner_element(f, c.regle, element, cod, colonne_x, y, largeur, p.pas);
      suivant();
    }
  }
  return false;
}

// The amounts of the invoice as decimals (an unreadable text reads 0).
double montant(const char (&texte)[16]) {
  // One byte more than the field, so that a field filled to its 16 characters still ends with a
  // terminator.
  char tampon[17] = {};
  std::memcpy(tampon, texte, strnlen(texte, sizeof texte));
  double v = 0;
  if (tampon[0] == '\0' || ChaineZVersReel(tampon, &v) != 0) return 0;
  return v;
}

}  // namespace

int32_t ImprimerFacture(ZonesFacture& z, const DispositionFeuille& d, int32_t impression,
                        int32_t dre) {
  const Feuille f(d, impression != 0);
  const bool impression_fse = f.impression && dre == 0;
  // A reference into the workspace: advancing it is what the next call sees, which is why z is not
  // const here.
  int32_t& curseur = z.fse.etat_impression;
  // At least 1, because the page number divides by it: a cursor of 20 with 10 lines gives 20 / 10
  // + 1 = page 3.
  const int32_t nb = d.nb_lignes > 0 ? d.nb_lignes : 1;

  if (f.impression) {
    char page[32];
    std::snprintf(page, sizeof page, "Page %d", curseur / nb + 1);
    f.texte(page, 8, 1);
  } else {
    dessiner_praticien(f, z.ps, false);
  }
  // The heads and marks are drawn again on each page, before the columns, as they do not depend on
  // the cursor.
  dessiner_beneficiaire(f, z, dre != 0);
  if (f.impression) dessiner_entete_impression(f, z);
  if (impression_fse) dessiner_marques(f, z);

  const std::vector<std::string> codif = elements(champ(z.fse.codes));
  // The number, RMO and ALD lists are blanked on a print, so their columns are skipped there. The
  // tooth column takes its box from DEN and its inset and steps from COD.
  const std::vector<Colonne> colonnes = {
      {&d.num, nullptr, f.impression ? "" : champ(z.fse.num), Regle::numero},
      {&d.dat, nullptr, champ(z.fse.dates), Regle::date},
      {&d.fse, nullptr, champ(z.fse.actes), Regle::acte},
      {&d.cod, nullptr, champ(z.fse.codes), Regle::codification},
      {&d.cod, &d.den, champ(z.fse.num_dent), Regle::dent},
      {&d.rmo, nullptr, f.impression ? "" : champ(z.fse.rmo), Regle::centre},
      {&d.ald, nullptr, f.impression ? "" : champ(z.fse.ald), Regle::centre},
      {&d.qua, nullptr, champ(z.fse.qualif_d), Regle::centre},
      {&d.hon, nullptr, champ(z.fse.hono), Regle::centre},
  };
  bool suite = false;
  for (const Colonne& c : colonnes) {
    // Needed because elements would turn an empty list into one empty item.
    if (c.liste.empty()) continue;
    // |= and not ||: every column must be drawn on this page, even after an earlier one has asked
    // for another.
    suite |= dessiner_colonne(f, c, codif, curseur);
  }

  if (f.impression && suite) {
    // All columns share this one cursor, so the lines of an act stay level from page to page. The
    // return leaves the totals and payment marks to the last page.
    curseur += nb;
    return 1;
  }
  const int32_t tx = d.tot.x + d.tot_vx;
  const int32_t ty = d.tot.y + d.tot_vy;
  if (f.impression) {
    const std::string total = champ(z.hon.montant);
    if (!total.empty()) f.texte(total, tx, ty);
    if (dre != 0 && z.fse.code_TP_C[0] == 'O') {
      // The complementary share is the total less the AMO refund, counted when code_TP_O is 'O',
      // less what the insured paid: 50 - 35 - 1 = 14. Without that flag the refund counts as 0.
      const double amo = z.fse.code_TP_O[0] == 'O' ? montant(z.hon.remb_AMO) : 0.0;
      char amc[32] = {};
      ReelVersTexte(amc, sizeof amc, 2, montant(z.hon.montant) - amo - montant(z.hon.paye_assu));
      f.texte(amc, tx, ty + f.lh);
    }
  } else {
    const std::string part = champ(z.hon.paye_assu);
    if (!part.empty()) f.texte(part, tx, ty, f.s * 5 / 4, kCouleurAlerte);
  }
  // Reached on the last page alone, because of the return above.
  if (impression_fse) {
    if (z.fse.code_TP_O[0] == 'O') f.marque(d.tpo);
    if (z.fse.code_TP_C[0] == 'O') f.marque(d.tpc);
  }
  return 0;
}

int32_t ImprimerFacture(const DispositionFeuille& d, int32_t impression, int32_t dre) {
  return ImprimerFacture(ZonesFacture_Courantes(), d, impression, dre);
}

int32_t ImprimerFactureLabo(const ZonesFacture& z, const DispositionFeuille& d,
                            int32_t impression, int32_t dre) {
  // The laboratory page walks its lists as the screen does: the "..." rule, no pagination.
  const Feuille f(d, false);
  // Carries the real print flag for dessiner_amc, whose text differs between screen and print. The
  // rest uses `f`, whose flag is false, so the cursor is not read and no column asks for a further
  // page.
  const Feuille imprime(d, impression != 0);
  dessiner_praticien(f, z.ps, true);

  const int32_t x0 = d.bnf.x + 5;
  f.suite({champ(z.benef.nom), champ(z.benef.prenom)}, x0, d.bnf.y - 1, f.s);
  const int32_t y = d.bnf.y + f.lh - 1;
  const std::string numero = champ(z.benef.num);
  int32_t x = x0;
  // suite returns its x with a DX after the last text; taking it off leaves exactly two DX between
  // the number and the scheme.
  if (!numero.empty()) x = f.suite({"N° :"_w1252.c_str(), numero_avec_cle(numero)}, x0, y, f.s) - f.dx;
  const std::string regime = champ(z.assu.organisme);
  if (!regime.empty()) f.texte(regime, x + 2 * f.dx, y);
  dessiner_amc(imprime, champ(z.benef.mutuelle), x0, y + f.lh, impression != 0 && dre == 0);
  const std::string second = champ(z.benef.adressage);
  if (dre != 0 && !second.empty()) f.texte(second, x0, y + 2 * f.lh, f.s34, f.couleur);
  const std::string prescripteur = champ(z.fse.presc_num);
  if (!prescripteur.empty()) f.texte(prescripteur, d.psp.x, d.psp.y);
  const std::string prescription = champ(z.fse.presc_date);
  if (!prescription.empty()) f.texte(prescription, d.psp2.x, d.psp2.y);

  // Acts walked in parallel with their codes: KB, PB and TB (sampling acts) in DAT and COD; acts
  // whose code starts with B (biology) in DAT2, FSE2 and COD2, their fees inside COD2 at COD's
  // inset, on the page rather than past its right edge.
  const std::vector<std::string> codes = elements(champ(z.fse.actes));
  const std::vector<std::string> dates = elements(champ(z.fse.dates));
  const std::vector<std::string> codif = elements(champ(z.fse.codes));
  const std::vector<std::string> honoraires = elements(champ(z.fse.hono));
  std::string prelevement_dates, prelevement_hon, bio_dates, bio_codes, bio_codif, bio_hon;
  // An act missing from a shorter list adds a space, so that the following acts keep the same line
  // in each column.
  auto ajouter = [](std::string& liste, const std::vector<std::string>& v, std::size_t i) {
    if (!liste.empty()) liste += '+';
    liste += i < v.size() ? v[i] : std::string(" ");
  };
  bool prelevement = false, biologie = false;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const std::string& c = codes[i];
    // An act that meets neither test goes into no list and does not appear on this page.
    if (c == "KB" || c == "PB" || c == "TB") {
      prelevement = true;
      ajouter(prelevement_dates, dates, i);
      ajouter(prelevement_hon, honoraires, i);
    } else if (!c.empty() && c[0] == 'B') {
      biologie = true;
      ajouter(bio_dates, dates, i);
      ajouter(bio_codes, codes, i);
      ajouter(bio_codif, codif, i);
      ajouter(bio_hon, honoraires, i);
    }
  }
  const std::vector<std::string> aucun;
  auto colonne = [&](const ColonneFeuille* p, const BoiteFeuille* b, const std::string& l) {
    // The act rule draws the text as it stands, at full size and without a width; with no
    // codifications and a false print flag, nothing is left out. Dates therefore keep their
    // four-digit year here. The result can be ignored: it is false whenever the print flag is.
    dessiner_colonne(f, Colonne{p, b, l, Regle::acte}, aucun, 0);
  };
  if (prelevement) {
    colonne(&d.dat, nullptr, prelevement_dates);
    colonne(&d.cod, nullptr, prelevement_hon);
  }
  if (biologie) {
    colonne(&d.dat, &d.dat2, bio_dates);
    colonne(&d.fse, &d.fse2, bio_codes);
    colonne(&d.cod, &d.den, bio_codif);
    colonne(&d.cod, &d.den, bio_hon);
  }
  const std::string part = champ(z.hon.paye_assu);
  if (!part.empty()) f.texte(part, d.tot.x + d.tot_vx, d.tot.y + d.tot_vy, f.s, kCouleurAlerte);
  return 0;
}

int32_t ImprimerFactureLabo(const DispositionFeuille& d, int32_t impression, int32_t dre) {
  return ImprimerFactureLabo(ZonesFacture_Courantes(), d, impression, dre);
}
