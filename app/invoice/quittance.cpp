/*
 * Lays out the receipt and the examination slip of the current invoice as marked-up text for the
 * result window. Quittance_Texte and BonExamen_Texte read the shared invoice workspace, build the
 * lines in a Texte and place the lower frames from a running line count. The Editer functions
 * report a zero count as a missing invoice, and otherwise let editer split the text into NUL-ended
 * lines and define the result. The installed commands then show or print it, so definition must
 * come before display.
 */
#include "quittance.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commande.h"
#include "conversion_decimale.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "espace_facture.h"
#include "resultat_fenetre.h"
#include "tables_tab.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kChampMessage = 2;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr std::size_t kTailleTexte = 8192;
constexpr int kPositions = 224;

// ---------------------------------------------------------------------------------------------
// The text-window markup.

std::string coordonnee(int v) {
  // Negative values are held at 0. The rest is written in base 224, low digit first, each digit
  // raised by 32: 300 gives digits 76 and 1, hence bytes 108 and 33. Starting at 32 leaves 256 -
  // 32 = 224 values and keeps clear of the line feed (10), on which the text is later cut and
  // split.
  if (v < 0) v = 0;
  return {static_cast<char>(32 + v % kPositions), static_cast<char>(32 + v / kPositions)};
}

// {col n}: continue at half character n (taken modulo 224, as a centred text's start is).
std::string col(int n) {
  // The remainder of a negative number is negative or zero in C++, so 224 is added and the
  // remainder taken again: -5 becomes 219, and 230 becomes 6.
  n = ((n % kPositions) + kPositions) % kPositions;
  return {'\xff', '\x80', static_cast<char>(32 + n)};
}

std::string sequence(char code, int x, int y) {
  return std::string{'\xff', code} + coordonnee(x) + coordonnee(y);
}

// {frame x0,y0 - x,y} and {line x0,y0 - x,y}.
std::string cadre(int x0, int y0, int x, int y) {
  return sequence('\xd4', x0, y0) + sequence('\xd6', x, y);
}
std::string trait(int x0, int y0, int x, int y) {
  return sequence('\xc9', x0, y0) + sequence('\xcb', x, y);
}

// A text centred on half character h.
std::string centre(std::string_view texte, int h) {
  // Each character spans two half positions, so starting one half position per character before h
  // centres the text: five characters around 59 start at 54 and end at 64.
  return col(h - static_cast<int>(texte.size())) + std::string(texte);
}

// ---------------------------------------------------------------------------------------------
// The workspace's values.

std::string champ(const char* c, std::size_t taille) { return std::string(c, strnlen(c, taille)); }
// A macro, so that sizeof sees the field's array; given a pointer it would measure the pointer.
// The size bounds strnlen when a full field has no terminator.
#define CHAMP(f) champ((f), sizeof(f))

std::string table(const std::string& code, int32_t colonne, const char* nom) {
  char t[1024] = {};
  if (code.empty() || Table_Lire(code.c_str(), code.size(), colonne, nom, t, sizeof t) != 1)
    return {};
  return t;
}

std::string nature(char code) {
  switch (code) {
    case 'M':
      return "maternité"_w1252.c_str();
    case 'A':
      return "accident du travail";
    case 'G':
      return "soins médicaux gratuits"_w1252.c_str();
    default:
      return "maladie";
  }
}

std::string libelle_accident(char code) {
  switch (code) {
    case 'M':
      return "Date de l'événement"_w1252.c_str();
    case 'A':
      return "Date de l'accident";
    case 'G':
      return {};
    default:
      return "Accident de droit commun en date du ";
  }
}

// The text's lines; `ligne` appends one.
struct Texte {
  std::string octets;
  int32_t lignes = 0;
  void ligne(const std::string& l = {}) {
    octets += l;
    octets += '\n';
    ++lignes;
  }
  void blancs(int n) {
    for (int k = 0; k < n; ++k) ligne();
  }
};

std::string entete_praticien(const ZonesFacture& z) {
  return CHAMP(z.ps.civilite) + " " + CHAMP(z.ps.nom) + " " + CHAMP(z.ps.prenom);
}

// Writes five lines, which the starting counts of both callers include; changing that number would
// shift their frames.
void entete(Texte& t, const ZonesFacture& z, int colonne_date) {
  t.ligne();
  t.ligne(col(4) + entete_praticien(z) + col(colonne_date) + CHAMP(z.fse.fact_date));
  t.ligne();
  t.ligne(col(4) + CHAMP(z.ps.specialite));
  t.ligne(col(4) + "Identification " + CHAMP(z.ps.num));
}

std::string beneficiaire(const ZonesFacture& z) {
  return col(4) + "Bénéficiaire des Soins "_w1252.c_str() + col(68) + CHAMP(z.benef.nom) + " " +
         CHAMP(z.benef.prenom) + " (" + CHAMP(z.benef.qualite) + ")";
}

std::string organisme(const ZonesFacture& z) {
  return col(68) + "régime   "_w1252.c_str() + CHAMP(z.assu.regime) + ",  caisse   " +
         CHAMP(z.assu.caisse) + ",  centre   " + CHAMP(z.assu.centre);
}

// The accident line, when the invoice has an accident or event date.
bool accident(Texte& t, const ZonesFacture& z) {
  // True means one more line was written: the caller must add it to its count, or the frames below
  // would sit one line too high.
  const std::string date = CHAMP(z.fse.acc_date);
  if (date.empty()) return false;
  t.ligne(col(4) + libelle_accident(z.fse.code_assurance[0]) + col(68) + date);
  return true;
}

std::string formule(const ZonesFacture& z) {
  const std::string f = CHAMP(z.benef.formules);
  return f.empty() ? std::string() : " (formule : " + f + ")";
}

// At most 8192 bytes, cut at the last whole line; the count follows what is kept.
void borner(Texte& t, int32_t* nombre) {
  if (t.octets.size() > kTailleTexte) {
    // Searching back from index 8191 lets the kept text, its final line feed included, fill
    // exactly 8192 bytes. With no line feed in that range nothing is kept.
    const std::size_t fin = t.octets.rfind('\n', kTailleTexte - 1);
    t.octets.resize(fin == std::string::npos ? 0 : fin + 1);
    int32_t n = 0;
    for (char c : t.octets) n += c == '\n';
    if (n < *nombre) *nombre = n;
  }
}

int32_t editer(int64_t fenetre, const std::string& texte, int32_t nombre, const char* titre,
               const char* titre_erreur) {
  int32_t n = 0;
  // The result window takes NUL-separated lines; a line feed ends each line here.
  char* l = static_cast<char*>(std::malloc(texte.size() + 2));
  if (l == nullptr) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", titre_erreur, kDrapeauErreur);
    return 1;
  }
  for (std::size_t k = 0; k < texte.size(); ++k) {
    l[k] = texte[k] == '\n' ? '\0' : texte[k];
    n += texte[k] == '\n';
  }
  // Two NULs close the buffer, hence the size() + 2 bytes allocated: the first ends a last line
  // that has no line feed, the second leaves an empty string after it.
  l[texte.size()] = '\0';
  l[texte.size() + 1] = '\0';
  Resultat_Definir(nombre < n ? nombre : n, l, titre, 0);
  return 0;
}

bool facture_presente() { return ZonesFacture_Principales().fse.etat == kEtatValide; }

const char* titre_quittance() { return "Edition Quittance"; }
const char* titre_bon() { return "Edition du bon d'examen"; }

}  // namespace

// Empty elements are kept, so that acts and rates still match by position: "A++B" gives A, an
// empty string and B, and "A+" gives A and an empty string. An empty list gives no element.
std::vector<std::string> Facture_ElementsListe(std::string_view liste) {
  std::vector<std::string> r;
  if (liste.empty()) return r;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = liste.find('+', debut);
    r.emplace_back(
        liste.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return r;
    debut = fin + 1;
  }
}

double Facture_Montant(std::string texte) {
  double v = 0;
  return ChaineZVersReel(texte.data(), &v) == 0 ? v : 0;
}

std::string Facture_TexteMontant(double montant) {
  char t[32] = {};
  ReelVersTexte(t, sizeof t, 2, montant);
  return t;
}

std::string Quittance_Texte(int32_t* nombre_lignes) {
  const ZonesFacture& z = ZonesFacture_Principales();
  *nombre_lignes = 0;
  if (!facture_presente()) return {};
  Texte t;
  entete(t, z, 96);
  t.ligne(col(96) + "Feuille de soins N° "_w1252.c_str() + CHAMP(z.fse.fact_num));
  t.blancs(2);
  t.ligne(cadre(0, 2, 160, 26) + col(64) + "QUITTANCE");
  t.blancs(2);
  std::string l = col(4) + "Date de prescription " + col(68) + CHAMP(z.fse.presc_date);
  if (const std::string p = CHAMP(z.fse.presc_num); !p.empty())
    l += "   ( Num. prescripteur: " + p + " )";
  t.ligne(l);
  t.ligne(beneficiaire(z));
  t.ligne(col(4) + "Adresse " + col(68) + CHAMP(z.benef.adresse));
  t.ligne(col(4) + "Date de naissance " + col(68) + CHAMP(z.benef.date_naissance));
  t.ligne(col(4) + "No Immatriculation de l'Assuré "_w1252.c_str() + col(68) + CHAMP(z.assu.num));
  t.ligne(col(4) + "Identification de " + organisme(z));
  t.ligne(col(4) + "l'Organisme destinataire   ");
  t.ligne(col(4) + "Nature de l'assurance " + col(68) + nature(z.fse.code_assurance[0]));
  // L is the number of lines written so far, 19 without the optional ones; it must change with any
  // line added above.
  int L = 19;
  if (accident(t, z)) ++L;
  if (const std::string pds = CHAMP(z.mt.code_PdS); !pds.empty()) {
    std::string libelle = table(pds, 1, "SitPdS");
    if (libelle.empty()) libelle = "?";
    std::string s = col(4) + "Situation dans le parcours de soins " + col(68) + libelle;
    if (pds == "11" || pds == "12") s += " : " + CHAMP(z.mt.nom) + " " + CHAMP(z.mt.prenom);
    t.ligne(s);
    ++L;
  }
  t.ligne(col(4) + "Mode de Règlement   "_w1252.c_str());
  t.blancs(3);
  t.ligne(col(18) + "Acte" + col(58) + "Taux");
  t.ligne();
  const std::vector<std::string> actes = Facture_ElementsListe(CHAMP(z.fse.actes));
  const std::vector<std::string> taux = Facture_ElementsListe(CHAMP(z.fse.taux));
  int A = 0;
  // Rows stop at the shorter list, so an act without a rate is not printed. A counts the printed
  // rows.
  for (std::size_t k = 0; k < actes.size() && k < taux.size(); ++k, ++A)
    t.ligne(centre(actes[k], 21) + " " + centre(taux[k], 59) + "  " + " % ");
  // F is again the number of lines written: after L come the payment line, three blanks, the
  // headings and a blank, six in all, then the A rows. With L = 19 and two acts, F = 27.
  const int F = L + 6 + A;
  // Heights run at four units a line. For L = 19 and F = 27 the frame goes from 90 to 110, with
  // the rule under the headings at 98.
  t.ligne(cadre(0, 4 * L + 14, 80, 4 * F + 2) + cadre(40, 4 * L + 14, 80, 4 * F + 2) +
          trait(0, 4 * L + 22, 80, 4 * L + 22));
  t.blancs(2);
  t.ligne(cadre(0, 4 * F + 10, 40, 4 * F + 30) + cadre(40, 4 * F + 10, 80, 4 * F + 30) +
          cadre(80, 4 * F + 10, 120, 4 * F + 30) + cadre(120, 4 * F + 10, 160, 4 * F + 30) +
          trait(0, 4 * F + 18, 160, 4 * F + 18) + col(7) + "Montant Facturé"_w1252.c_str() +
          col(48) + "Montant A.M.O." + col(88) + "Montant A.M.C." + col(127) +
          "Montant Assuré"_w1252.c_str());
  t.blancs(2);
  const std::string total = CHAMP(z.hon.montant), amo = CHAMP(z.hon.remb_AMO),
                    assure = CHAMP(z.hon.paye_assu);
  // The value is centred on c + 20 by the same arithmetic as centre: "25.00" with c = -2 starts at
  // 13. The " E " after it is not counted.
  auto montant = [](const std::string& v, int c) {
    return col(c + 20 - static_cast<int>(v.size())) + v + " E ";
  };
  std::string m = montant(total, -2) + montant(amo, 38);
  // The A.M.C. share is worked out, not read: the total less the insured's part, and less the
  // A.M.O. part only when code_TP_O is O. So 25.00 - 16.50 - 1.00 gives 7.50, or 24.00 without
  // that deduction. When code_TP_C is not O the column stays blank.
  if (z.fse.code_TP_C[0] == 'O') {
    const double amc = Facture_Montant(total) -
                       (z.fse.code_TP_O[0] == 'O' ? Facture_Montant(amo) : 0) -
                       Facture_Montant(assure);
    m += montant(Facture_TexteMontant(amc), 78);
  }
  m += montant(assure, 118);
  t.ligne(m);
  t.blancs(2);
  t.ligne(col(2) + "Identification de l'Organisme Compl." + col(68) + CHAMP(z.benef.mutuelle) +
          formule(z));
  t.ligne(cadre(0, 42, 160, 4 * F + 46));
  *nombre_lignes = F + 11;
  borner(t, nombre_lignes);
  return t.octets;
}

std::string BonExamen_Texte(int32_t* nombre_lignes) {
  const ZonesFacture& z = ZonesFacture_Principales();
  *nombre_lignes = 0;
  if (!facture_presente()) return {};
  Texte t;
  entete(t, z, 114);
  t.ligne(cadre(0, 2, 160, 22));
  t.ligne();
  t.ligne(col(64) + "BON D'EXAMEN");
  t.blancs(2);
  t.ligne(beneficiaire(z));
  t.ligne(col(4) + "Adresse " + col(68) + CHAMP(z.benef.adresse));
  t.ligne(col(4) + "Date de naissance " + col(68) + CHAMP(z.benef.date_naissance));
  t.ligne(col(4) + "NIR individuel " + col(68) + CHAMP(z.benef.NIR_indiv));
  std::string l =
      col(4) + "No Immatriculation de l'Assuré "_w1252.c_str() + col(68) + CHAMP(z.benef.num);
  if (const std::string q = CHAMP(z.benef.qualite); !q.empty()) {
    char ligne[1024] = {};
    // The table is searched by the label in column 1. The insured's name is added when a row is
    // found and its text is not "00"; an unknown quality adds nothing.
    if (Table_ChercherParColonne(q.c_str(), 1, "Qualite", ligne, sizeof ligne) == 1 &&
        std::string(ligne) != "00")
      l += " (" + CHAMP(z.assu.nom) + " " + CHAMP(z.assu.prenom) + " )";
  }
  t.ligne(l);
  t.ligne(col(4) + "Identification de l'A.M.O. " + organisme(z));
  t.ligne(col(4) + "Code situation + ALD bénéficiaire"_w1252.c_str() + col(68) +
          CHAMP(z.benef.situation) + (z.benef.ald[0] == 'O' ? " (ALD)" : " (pas d'ALD)"));
  t.ligne(col(4) + "Nature de l'assurance " + col(68) + nature(z.fse.code_assurance[0]));
  // Only 18 lines are written here: B already includes the A.M.C. line below, which is
  // unconditional.
  int B = 19;
  if (accident(t, z)) ++B;
  const std::string amc = CHAMP(z.benef.mutuelle);
  l = col(4) + "Identification de l'A.M.C. " + col(68) + amc;
  // The length test keeps substr(5, 8) within the text, as a start past the end would throw. The
  // code looked up is at most eight characters after the first five: "ABCDE12345678" gives
  // "12345678".
  if (amc.size() > 5) {
    const std::string regle = table(amc.substr(5, 8), 4, "Mutuelle");
    if (!regle.empty()) l += " (règle : "_w1252.c_str() + regle + ")";
  }
  t.ligne(l + formule(z));
  const std::pair<const char*, std::string> optionnelles[] = {
      {"Adressage AMC ", CHAMP(z.benef.adressage)},
      {"N° adhérent "_w1252.c_str(), CHAMP(z.benef.adherent)},
      {"N° identifiant de l'assuré AMC "_w1252.c_str(), CHAMP(z.benef.idAMC)}};
  for (const auto& [libelle, valeur] : optionnelles) {
    if (valeur.empty()) continue;
    t.ligne(col(4) + libelle + col(68) + valeur);
    ++B;
  }
  // Every guarantee is listed when the field's first character is O, none otherwise.
  if (const std::string g = CHAMP(z.benef.garanties); !g.empty()) {
    // Both lines are written even when the field does not begin with O, with nothing after the
    // label, so B grows by 2 either way.
    const bool toutes = g[0] == 'O';
    t.ligne(
        col(4) + "Garanties " + col(68) +
        (toutes ? "Honoraires - Pharmacie - Transport - Prothèses Dentaires"_w1252.c_str() : ""));
    t.ligne(
        col(68) +
        (toutes
             ? "Hospitalisation - Forfait jour. - Indem. ch. part. - Frais d’accomp."_w1252.c_str()
             : ""));
    B += 2;
  }
  t.ligne(cadre(0, 38, 160, 4 * B + 2));
  *nombre_lignes = B + 1;
  borner(t, nombre_lignes);
  return t.octets;
}

int32_t EditerQuittance(int64_t fenetre) {
  int32_t n = 0;
  const std::string texte = Quittance_Texte(&n);
  if (n == 0) {
    KOB_Err_Message(fenetre, "Il manque la facture correspondante", titre_quittance(),
                    kDrapeauErreur);
    return 1;
  }
  return editer(fenetre, texte, n, "Edition de la quittance", titre_quittance());
}

int32_t EditerBonExamen(int64_t fenetre) {
  int32_t n = 0;
  const std::string texte = BonExamen_Texte(&n);
  if (n == 0) {
    KOB_Err_Message(fenetre, "Il manque la facture correspondante", titre_bon(), kDrapeauErreur);
    return 1;
  }
  return editer(fenetre, texte, n, "Edition du bon d'examen", titre_bon());
}

void Quittance_Installer() {
  // The early return matters in each of these commands: after a failure no new result was defined,
  // so there is nothing of this invoice to show or print.
  Commande_DefinirGestionnaire(80, [](int64_t fenetre, CodeCommande) {
    if (EditerQuittance(fenetre) != 0) return;
    Resultat_Afficher();
    AfficherChampPanneau(fenetre, kChampMessage, "Quittance éditée"_w1252.c_str());
  });
  Commande_DefinirGestionnaire(81, [](int64_t fenetre, CodeCommande) {
    if (EditerQuittance(fenetre) != 0) return;
    Resultat_Imprimer();
    AfficherChampPanneau(fenetre, kChampMessage, "Quittance imprimée"_w1252.c_str());
  });
  Commande_DefinirGestionnaire(82, [](int64_t fenetre, CodeCommande) {
    if (EditerBonExamen(fenetre) != 0) return;
    Resultat_Afficher();
    AfficherChampPanneau(fenetre, kChampMessage, "Bon d'examen édité"_w1252.c_str());
  });
}
