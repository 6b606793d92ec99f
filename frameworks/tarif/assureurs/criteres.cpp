// Criteria of definition and application: the catalogue T1A, the rules T4 (definition) and T5A
// (application), how one criterion's data is found in the input zone and tested, and the values
// the applicable-DPC selection compares. A value of a criterion is a text normalised to the
// criterion's width; a definition value must fit its 24-character slot.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "cp1252.h"
#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

// Highest criterion numbers in T1A, not row counts: definition rows 1, 2 and 5 give 5. A number in
// the range without a rule ends in diagnostic 0516.
uint16_t usNbMaxCritDef = 0;
uint16_t usNbMaxCritApplMapV0 = 0;
uint16_t usNbMaxCritApplMapV1 = 0;

// Must succeed before usZUV4_InitCriteresDefinition, whose loop runs up to usNbMaxCritDef: at 0 it
// evaluates no criterion and raises no diagnostic.
uint16_t usZUV4_InitNbCriteres() {
  TableOuverte* t1a = nullptr;
  uint16_t cr = usZUV4_TranscrireCRSI(usSTSSIpkg_OuvrirTable("T1A", 0, cadre().package, &t1a));
  usNbMaxCritDef = usNbMaxCritApplMapV0 = usNbMaxCritApplMapV1 = 0;
  if (cr == ZUV4_OK) {
    bool definition = false, application = false;
    for (bool l = bSTSSIpkg_AtteindreLigne(t1a, 1, nullptr, nullptr); l;
         l = bSTSSIpkg_AtteindreLigne(t1a, 0, nullptr, nullptr)) {
      char genre = 0, version = 0;
      uint8_t numero = 0;
      uint64_t n = 0;
      if (!bSTSSIpkg_LireLigne(t1a, 1, reinterpret_cast<uint8_t*>(&genre), 1, &n) ||
          !bSTSSIpkg_LireLigne(t1a, 2, &numero, 1, &n))
        continue;
      if (genre == 'D') {
        definition = true;
        if (numero > usNbMaxCritDef) usNbMaxCritDef = numero;
      } else if (genre == 'A' && bSTSSIpkg_LireLigne(t1a, 6, reinterpret_cast<uint8_t*>(&version), 1, &n)) {
        if (version == '0') {
          application = true;
          if (numero > usNbMaxCritApplMapV0) usNbMaxCritApplMapV0 = numero;
        } else if (version == '1') {
          application = true;
          if (numero > usNbMaxCritApplMapV1) usNbMaxCritApplMapV1 = numero;
        }
      }
    }
    // T1A needs at least one definition row and one application row; either mapping version is
    // enough for the latter.
    if (!definition || !application) cr = ZUV4_ERR_INTERNE;
    vSTSSIpkg_FermerTable(&t1a);
  }
  if (cr != ZUV4_OK) {
    // The pass may have raised some counters before the error was known.
    usNbMaxCritDef = usNbMaxCritApplMapV0 = usNbMaxCritApplMapV1 = 0;
    ZUV4_TRACE(5, "ERREUR usZUV4_InitNbCriteres cr=0x%04X", cr);
  } else {
    ZUV4_TRACE(2, "%s%u%s%u%s%u%s",
               "usZUV4_InitNbCriteres : Nb critères de définition : "_w1252.c_str(),
               unsigned(usNbMaxCritDef), ", Nb critères d'application : "_w1252.c_str(),
               unsigned(usNbMaxCritApplMapV0), " (Mapping V0), ", unsigned(usNbMaxCritApplMapV1),
               " (Mapping V1)");
  }
  return cr;
}

// ---- normalisation and evaluation ----

uint8_t usZUV4_FormaterDonneeCritere(char* texte, uint16_t largeur, char type) {
  // Works in place, so texte needs largeur + 1 bytes. An empty or overlong value gives 0 and an
  // emptied texte; the type decides the other refusals.
  const std::size_t n = std::strlen(texte);
  if (n == 0 || n > largeur) {
    texte[0] = '\0';
    return 0;
  }
  std::string v(texte, n);
  std::string r;
  if (type == 'D') {
    r = v;
    r.resize(largeur, ' ');
    // The test follows the padding; with a width under 8 it cannot match, as the compared part is
    // shorter than the eight zeros.
    if (r.compare(0, 8, "00000000") == 0) {
      texte[0] = '\0';
      return 0;
    }
  } else if (type == 'N') {
    // "000", "0 0" and even blanks alone become "0". Without this case the search for a first
    // non-zero character would fail on "000" and substr would throw.
    if (v.find_first_not_of("0 ") == std::string::npos) {
      r = "0";
    } else {
      // Leading zeros go so that equal numbers have equal texts: "007" and "7" both become "7  "
      // at width 3.
      r = v.substr(v.find_first_not_of('0'));
    }
    r.resize(largeur, ' ');
  } else {
    const std::size_t d = v.find_first_not_of(' ');
    if (d == std::string::npos) {
      texte[0] = '\0';
      return 0;
    }
    r = v.substr(d);
    r.resize(largeur, ' ');
  }
  std::memcpy(texte, r.data(), largeur);
  texte[largeur] = '\0';
  return 1;
}

namespace {

// A number's text right-aligned over the width: "10 " and "9  " then order as 10 and 9.
std::string aligne_a_droite(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.size() - n, ' ') + s.substr(0, n);
}

// Equality needs no alignment, since both sides are left-aligned and padded to one width. Ordering
// numbers does: as plain texts "10 " would come below "9  ", because '1' sorts before '9'.
int comparer(const std::string& a, const std::string& b, char type, bool ordre) {
  if (ordre && type == 'N') return aligne_a_droite(a).compare(aligne_a_droite(b));
  return a.compare(b);
}

}  // namespace

// An operator byte, then the operands, all counted by longueur and not by a terminator, because a
// position byte may be 0. Operands are rewritten in place in normalised form, so the buffer must
// be writable.
uint8_t usZUV4_EvaluerCritere(uint16_t longueur, char* expression, uint16_t largeur,
                              const char* valeur, char type) {
  if (longueur == 0 || largeur == 0) return 0;
  const char op = expression[0];
  std::string v(valeur, std::min<std::size_t>(std::strlen(valeur), largeur));
  v.resize(largeur, ' ');
  uint8_t verifie = 0;
  if (op == '.' || op == '/') {
    // The position is the raw byte, counted from 1, not a digit: the bytes '.', 2, 'X' ask whether
    // the second character is X. On "AXB" that holds, and with '/' it does not.
    const unsigned position = longueur >= 2 ? static_cast<unsigned char>(expression[1]) : 0;
    const char c = longueur >= 3 ? expression[2] : '\0';
    ZUV4_TRACE(2,
               "usZUV4_EvaluerCritere  >> IN : (DonneeZin=\"%s\", Operateur=\"%c\", Position=\"%u\", "
               "Valeur=\"%c\")",
               v.c_str(), op, position, c);
    // A position outside the value never holds: it cannot name one of its characters.
    if (longueur == 3 && position >= 1 && position <= largeur)
      verifie = (v[position - 1] == c) == (op == '.');
  } else {
    // The operands, each normalised to the criterion's form and written back.
    std::vector<std::string> operandes;
    // Operands follow each other without separator, one per width: "{0102" at width 2 gives "01"
    // and "02". The last may be shorter, as in "<10" at width 3. A width of 0 would never advance
    // i, hence the refusal at the top.
    for (std::size_t i = 1; i < longueur; i += largeur) {
      const std::size_t n = std::min<std::size_t>(largeur, longueur - i);
      std::string o(expression + i, n);
      std::string copie(largeur + 1, '\0');
      std::memcpy(copie.data(), o.data(), n);
      // An operand the normalisation refuses keeps its characters as written and is only padded
      // below.
      if (usZUV4_FormaterDonneeCritere(copie.data(), largeur, type)) {
        o.assign(copie.data(), largeur);
        // Writes the operand's own n bytes only: "10" became "10 ", whose third byte would fall
        // past the end of the expression.
        std::memcpy(expression + i, o.data(), n);  // written back within the expression
      }
      o.resize(largeur, ' ');
      operandes.push_back(o);
    }
    if (operandes.empty()) {
      ZUV4_TRACE(2, "usZUV4_EvaluerCritere (DonneeZin=\"%s\", Operateur=\"%c\", Pas d'operandes)",
                 v.c_str(), op);
    } else if (op == '{' || op == '}') {
      ZUV4_TRACE(2, "usZUV4_EvaluerCritere (DonneeZin=\"%s\", Operateur=\"%c\")", v.c_str(), op);
      std::string liste;
      for (const auto& o : operandes) liste += (liste.empty() ? "" : ",") + o;
      ZUV4_TRACE(2, "Liste=(%s)", liste.c_str());
    } else {
      ZUV4_TRACE(2, "usZUV4_EvaluerCritere (DonneeZin=\"%s\", Operateur=\"%c\", DonneeCritere=%s)",
                 v.c_str(), op, operandes[0].c_str());
    }
    // A comparison with no operand is made against blanks, and one with several looks at the first
    // alone; only the two list operators use them all.
    const std::string o = operandes.empty() ? std::string(largeur, ' ') : operandes[0];
    switch (op) {
      case '=': verifie = comparer(v, o, type, false) == 0; break;
      case '#': verifie = comparer(v, o, type, false) != 0; break;
      case '<': verifie = comparer(v, o, type, true) < 0; break;
      case '>': verifie = comparer(v, o, type, true) > 0; break;
      case '(': verifie = comparer(v, o, type, true) <= 0; break;
      case ')': verifie = comparer(v, o, type, true) >= 0; break;
      case '{':
      case '}': {
        bool un = false;
        for (const auto& x : operandes) un = un || x == v;
        // '{' holds when the value is in the list and '}' when it is not. With an empty list un
        // stays false, so '{' fails and '}' holds.
        verifie = (op == '{') == un;
        break;
      }
      default: verifie = 0; break;
    }
  }
  ZUV4_TRACE(2, "%s", verifie ? "Critère vérifié"_w1252.c_str() : "Critère non vérifié"_w1252.c_str());
  return verifie;
}

// ---- locating a criterion's data ----

namespace {

// Groups read for one act, found by the number in field 1. localiser treats any other group as
// invoice level and reads its first occurrence, whatever the act.
constexpr uint16_t GROUPES_ACTE[] = {1610, 1620, 1630, 1710, 1720, 1730, 1740, 1741,
                                     1810, 1820, 1830, 1840, 1850, 1860, 1870, 1880,
                                     1890, 2000, 2010, 2020, 2100, 2200, 3710};
constexpr uint16_t GROUPES_DETAIL[] = {1710, 1720, 1730, 1740, 2100};

bool parmi(uint16_t g, const uint16_t* debut, const uint16_t* fin) {
  return std::find(debut, fin, g) != fin;
}

// Gives -1 when the field cannot be read. max stops at 15 to keep a byte for the terminator.
int64_t champ_entier(ContexteZone* z, uint8_t n, uint64_t max) {
  char t[16] = {};
  uint64_t l = 0;
  if (max > 15 || !bSTSSIzon_LireChamp(z, n, reinterpret_cast<uint8_t*>(t), max, &l)) return -1;
  t[l] = '\0';
  return llZUV4_Convertir(t);
}

bool de_l_acte(ContexteZone* z, int64_t acte) { return champ_entier(z, 1, 4) == acte; }

// The quantity of a group 1720 (field 4): an absent field is 0; a negative one is not.
int64_t quantite(ContexteZone* z) {
  char t[9] = {};
  uint64_t l = 0;
  if (!bSTSSIzon_LireChamp(z, 4, reinterpret_cast<uint8_t*>(t), 8, &l)) return 0;
  t[l] = '\0';
  return llZUV4_Convertir(t);
}

// Advances `z` to the next group `g` (from the current one excluded).
bool suivant(ContexteZone* z, uint16_t g) {
  // z moves even when nothing is found, so callers that need their position search on a copy, as
  // with second and apres.
  uint16_t n = 0;
  uint8_t c = 0;
  while (bSTSSIzon_AvancerGroupeSuivant(z, &n, &c))
    if (n == g) return true;
  return false;
}

// Three outcomes matter to a rule's operator: no group, a group without a usable value, and a
// group with one.
struct Donnee {
  bool groupe = false;   // the group was found
  bool presente = false; // a value remains after normalisation
  std::string texte;     // as read, and its normalised form
  std::string normalisee;
};

// Finds the data of one rule (group g, field f, width w, type t) for the act.
uint16_t localiser(ContexteZone* zin, Acte4* a, uint16_t g, uint8_t f, uint16_t w, char t,
                   Donnee* d) {
  // Searching a copy from the start of the zone leaves zin where it was and lets rules name groups
  // in any order.
  ContexteZone z;
  vSTSSIzon_DupliquerContexte(&z, zin);
  vSTSSIzon_PositionnerDebutZone(&z);
  const int64_t acte = llZUV4_Convertir(a->NumPrestation);
  uint16_t cr = ZUV4_OK;
  if (!parmi(g, std::begin(GROUPES_ACTE), std::end(GROUPES_ACTE))) {
    ZUV4_TRACE(2, "\t- Groupe de niveau facture");
    d->groupe = suivant(&z, g);
    if (!d->groupe) ZUV4_TRACE(2, "\t- Groupe %u  non trouv\xe9 dans la facture", unsigned(g));
  } else {
    ZUV4_TRACE(2, "\t- Groupe de niveau acte");
    while ((d->groupe = suivant(&z, g)) && !de_l_acte(&z, acte)) {
    }
    if (!d->groupe) ZUV4_TRACE(2, "\t- Groupe %u non trouv\xe9 pour cet acte", unsigned(g));
    if (d->groupe && parmi(g, std::begin(GROUPES_DETAIL), std::end(GROUPES_DETAIL))) {
      ZUV4_TRACE(2, "\t- Cas particulier groupes 1710/1720/1730/1740/2100");
      ContexteZone examine = z;  // the group whose field is read
      ContexteZone dernier = z;  // the last one examined
      bool regle_rompue = false;
      // An act of group 1610 may have two groups 1720 if exactly one has a zero quantity; the one
      // with the other quantity is then read. With quantities 0 and 3 the second is examined, with
      // 3 and 0 the first stays; 0 and 0, or 3 and 2, break the rule.
      if (a->NumGroupe == 1610 && g == 1720) {
        ZUV4_TRACE(2, "\t\t- Cas groupe 1610 suivi d'au moins un 1720");
        const int64_t q1 = quantite(&z);
        ZUV4_TRACE(2, "\t\t- Quantite 1er 1720=%" PRId64, q1);
        ContexteZone second = z;
        if (!suivant(&second, 1720)) {
          ZUV4_TRACE(2, "%s", "\t\t- Pas d'autre 1720 à suivre"_w1252.c_str());
        } else if (!de_l_acte(&second, acte)) {
          ZUV4_TRACE(2, "\t\t- Pas d'autre 1720 pour cet acte");
        } else {
          const int64_t q2 = quantite(&second);
          ZUV4_TRACE(2, "\t\t- Quantite 2nd 1720=%" PRId64, q2);
          dernier = second;
          if ((q1 == 0) != (q2 == 0)) {
            if (q1 == 0) examine = second;
          } else {
            regle_rompue = true;
          }
        }
      }
      // A further occurrence for this act after the last accepted one is also an error. Only the
      // next one in the zone is looked at.
      ContexteZone apres = dernier;
      if (regle_rompue || (suivant(&apres, g) && de_l_acte(&apres, acte))) {
        if (a->NumGroupe == 1610 && g == 1720)
          ZUV4_TRACE(2, "%s",
                     "\t- Il y a plusieurs groupes 1720 pour cet acte 1610 sans respecter la règle "
                     "\"au plus un de quantité nulle et au plus un de quantité non nulle\""_w1252.c_str());
        else
          ZUV4_TRACE(2, "\t- Il y a plusieurs groupes %u pour cet acte", unsigned(g));
        // Recorded on the act's list. cr is only the result of recording, so the field is still
        // read and the rule still tested.
        cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0519", "");
      }
      z = examine;
    }
  }
  if (d->groupe) {
    std::string tampon(std::size_t(w) + 1, '\0');
    uint64_t l = 0;
    if (bSTSSIzon_LireChamp(&z, f, reinterpret_cast<uint8_t*>(tampon.data()), w, &l)) {
      d->texte.assign(tampon.data(), std::size_t(l));
      tampon[l] = '\0';
      if (usZUV4_FormaterDonneeCritere(tampon.data(), w, t)) {
        d->presente = true;
        d->normalisee.assign(tampon.data(), w);
      }
    }
  }
  return cr;
}

// The T1A row of a criterion: its width and label.
bool ligne_t1a(TableOuverte* t1a, char genre, uint16_t numero, uint16_t* largeur, std::string* libelle) {
  // Both kinds may use the same number, so the search goes on until column 1 agrees. An unreadable
  // width counts as not found.
  for (bool l = bZUV4_RechercherEntier(t1a, 2, numero, false); l;
       l = bZUV4_RechercherEntier(t1a, 2, numero, true)) {
    char g[2] = {};
    if (!bZUV4_LireTexte(t1a, 1, g, 1) || g[0] != genre) continue;
    int64_t w = 0;
    if (!bZUV4_LireEntier(t1a, 4, &w)) return false;
    *largeur = uint16_t(w);
    char texte[81];
    if (!bZUV4_LireTexte(t1a, 7, texte, 80)) texte[0] = '\0';
    *libelle = texte;
    return true;
  }
  return false;
}

// A rule's expression as stored: a blank that ends it is the character a "." or "/" test names,
// not padding, unless the column is a fixed one padded to its width.
bool lire_expression(TableOuverte* t, uint8_t colonne, char* texte, std::size_t max) {
  if (!bZUV4_LireTexte(t, colonne, texte, max)) return false;
  if (colonne > t->table->colonnes_fixes) {
    uint64_t n = 0;
    // This read replaces the text by the stored bytes and gives a length, so texte needs max + 1
    // bytes for the terminator.
    if (!bSTSSIpkg_LireLigne(t, colonne, reinterpret_cast<uint8_t*>(texte), max, &n)) return false;
    texte[n] = '\0';
  }
  return true;
}

std::string sans_blancs(const std::string& s) {
  const std::size_t d = s.find_first_not_of(' ');
  if (d == std::string::npos) return "";
  return s.substr(d, s.find_last_not_of(' ') - d + 1);
}

// Evaluates `nombre` criteria of one kind ('D' with T4, 'A' with T5A) for the act.
uint16_t evaluer(char genre, uint16_t nombre, char (*definitions)[TAILLE_VALEUR_CRITERE + 1],
                 char* types, uint8_t* applications, Facture4* fa, Acte4* a, ContexteZone* zin) {
  // T4 has the expression in column 5 and the value in column 6; T5A has them the other way round.
  // The output arrays of the other kind are null.
  const TableFacture regles = genre == 'D' ? T4 : T5A;
  uint16_t cr = usZUV4_OuvrirTableFacture(fa, regles, 0);
  if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(fa, T1A, 0);
  TableOuverte* tr = fa->Tables[regles];
  TableOuverte* t1a = fa->Tables[T1A];
  const char* nom = genre == 'D' ? "Critère de definition"_w1252.c_str() : "Critère d'application"_w1252.c_str();
  for (uint16_t k = 1; k <= nombre && cr == ZUV4_OK; ++k) {
    // A blocking invoice diagnostic stops here with cr unchanged; this slot and the later ones
    // keep what they held.
    if (fa->Diagnostics.bBloquant) break;
    if (genre == 'D') {
      definitions[k - 1][0] = '\0';
      types[k - 1] = ' ';
    } else {
      applications[k - 1] = 0;
    }
    bool regle = bZUV4_RechercherEntier(tr, 1, k, false);
    if (!regle) {
      cr = usZUV4_SoumettreDiagnostic(&fa->Diagnostics, "0516", "");
      ZUV4_TRACE(2, "Crit\xe8re n\xb0%u non trouv\xe9", unsigned(k));
      continue;
    }
    bool tient = false, absente = false;
    int64_t g = 0, f = 0;
    std::string libelle;
    // Rules are alternatives: the first that holds supplies the value, and continue moves to the
    // next.
    for (; regle && cr == ZUV4_OK && !tient; regle = bZUV4_RechercherEntier(tr, 1, k, true)) {
      char type[2] = {};
      if (!bZUV4_LireEntier(tr, 2, &g) || !bZUV4_LireEntier(tr, 3, &f) || !bZUV4_LireTexte(tr, 4, type, 1))
        continue;
      ZUV4_TRACE(2, "%s n\xb0%u - Groupe %u - Champ %u", nom, unsigned(k), unsigned(g), unsigned(f));
      uint16_t largeur = 0;
      // The rule's own line is current again after the T1A search (a separate table).
      if (!ligne_t1a(t1a, genre, k, &largeur, &libelle)) {
        ZUV4_TRACE(2, "%s", "\t- Non trouvé en table"_w1252.c_str());
        if (genre == 'D') types[k - 1] = type[0];
        continue;
      }
      if (genre == 'D') types[k - 1] = type[0];
      // A width of 0 cannot hold a value nor split a list of operands.
      if (largeur == 0) {
        ZUV4_TRACE(5, "Largeur nulle pour le crit\xe8re n\xb0%u", unsigned(k));
        cr = ZUV4_ERR_INTERNE;
        break;
      }
      Donnee d;
      cr = localiser(zin, a, uint16_t(g), uint8_t(f), largeur, type[0], &d);
      if (cr != ZUV4_OK) break;
      // Stays true once a rule met a missing value: if none holds, the diagnostic is 0514 with the
      // label, not 0516.
      absente = absente || !d.presente;
      char expression[81];
      if (!lire_expression(tr, genre == 'D' ? 5 : 6, expression, 80)) expression[0] = '\0';
      const char op = expression[0];
      // Presence operators: '*' wants the group, '?' its absence, '+' a usable value, '~' none,
      // which also holds when the group itself is missing. The remaining operators need a value,
      // and an empty expression never holds.
      if (op == '*' && d.groupe) tient = true;
      else if (op == '?' && !d.groupe) tient = true;
      else if (op == '+' && d.presente) tient = true;
      else if (op == '~' && !d.presente) tient = true;
      else if (op != '\0' && op != '*' && op != '?' && op != '+' && op != '~' && d.presente)
        tient = usZUV4_EvaluerCritere(uint16_t(std::strlen(expression)), expression, largeur,
                                      d.normalisee.c_str(), type[0]) != 0;
      if (!tient) {
        ZUV4_TRACE(2, "\t- Evaluation avec operateur %c : KO", op);
        continue;
      }
      ZUV4_TRACE(2, "\t- Evaluation avec operateur %c : OK", op);
      if (genre == 'D') {
        char valeur[81];
        if (!bZUV4_LireTexte(tr, 6, valeur, 80)) valeur[0] = '\0';
        // A stored "*" means the data itself, as read and not normalised: a field "007" gives
        // "007", not "7".
        std::string texte = valeur[0] == '*' ? sans_blancs(d.texte) : std::string(valeur);
        // A value that does not fit its slot is refused, never cut.
        if (texte.size() > TAILLE_VALEUR_CRITERE) {
          ZUV4_TRACE(5, "Valeur du crit\xe8re n\xb0%u trop longue (%zu)", unsigned(k), texte.size());
          cr = ZUV4_ERR_INTERNE;
          break;
        }
        std::memcpy(definitions[k - 1], texte.c_str(), texte.size() + 1);
        ZUV4_TRACE(2, "\t- Valeur='%s'", definitions[k - 1]);
      } else {
        char valeur[2] = {};
        bZUV4_LireTexte(tr, 5, valeur, 1);
        if (valeur[0] != '0' && valeur[0] != '1') {
          cr = ZUV4_ERR_INTERNE;
          break;
        }
        applications[k - 1] = uint8_t(valeur[0] - '0');
        ZUV4_TRACE(2, "\t- Valeur='%c'", valeur[0]);
      }
    }
    // No diagnostic is added to a criterion that holds or when a blocking one is already recorded,
    // such as 0519 on the act.
    if (cr != ZUV4_OK || tient || fa->Diagnostics.bBloquant || a->Diagnostics.bBloquant) continue;
    if (absente) {
      // The blank separates the label from the TD4 text, which usZUV4_SoumettreDiagnostic joins
      // without one.
      cr = usZUV4_SoumettreDiagnostic(&fa->Diagnostics, "0514", (" " + libelle).c_str());
    } else {
      cr = usZUV4_SoumettreDiagnostic(&fa->Diagnostics, "0516", "");
      ZUV4_TRACE(2, "Crit\xe8re n\xb0%u non trouv\xe9 en Zin dans le champ %u du groupe %u ",
                 unsigned(k), unsigned(f), unsigned(g));
    }
  }
  if (cr == ZUV4_OK && !fa->Diagnostics.bBloquant) {
    std::string bilan;
    char item[64];
    for (uint16_t k = 1; k <= nombre; ++k) {
      if (genre == 'D')
        std::snprintf(item, sizeof item, ",(%u:'%s')", unsigned(k), definitions[k - 1]);
      else
        std::snprintf(item, sizeof item, ",(%u:'%u')", unsigned(k), unsigned(applications[k - 1]));
      bilan += item;
    }
    ZUV4_TRACE(2, genre == 'D' ? "Bilan crit definition :[%s]" : "Bilan crit application :[%s]",
               bilan.empty() ? "" : bilan.c_str() + 1);
  }
  return cr;
}

}  // namespace

// ZUV4_OK does not mean that each criterion got a value: those that fail are reported in the
// diagnostics of f or a, which the caller must also consult. valeurs and types need usNbMaxCritDef
// entries.
uint16_t usZUV4_InitCriteresDefinition(char (*valeurs)[TAILLE_VALEUR_CRITERE + 1], char* types,
                                       Facture4* f, Acte4* a, ContexteZone* zin) {
  ZUV4_TRACE(2, "usZUV4_InitCriteresDefinition >> IN");
  const uint16_t cr = evaluer('D', usNbMaxCritDef, valeurs, types, nullptr, f, a, zin);
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_InitCriteresDefinition cr=0x%04X", cr);
  ZUV4_TRACE(2, "cr=0x%04X", cr);
  return cr;
}

// nombre comes from the caller because the highest application number depends on the mapping
// version; valeurs must have that many entries.
uint16_t usZUV4_InitCriteresApplication(uint8_t* valeurs, Facture4* f, Acte4* a, ContexteZone* zin,
                                        uint16_t nombre) {
  ZUV4_TRACE(2, "usZUV4_InitCriteresApplication >> IN");
  const uint16_t cr = evaluer('A', nombre, nullptr, nullptr, valeurs, f, a, zin);
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_InitCriteresApplication cr=0x%04X", cr);
  ZUV4_TRACE(2, "usZUV4_InitCriteresApplication << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::assureurs
