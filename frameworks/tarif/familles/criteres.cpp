// T5 and TC lines and their criteria: the lines as read, the 20 facts of the invoice or the act
// valued once in their widths, the evaluation of a line's criterion expressions and the
// application-date tests of the T5 lines.
//
// T5: 1 application date (year, month, day), 2 treatment code, 3 formula, 4-11 parameters 1 to 8
// (a 4-byte word v: present when odd, value v / 2), 12 code lien, 13-32 criteria 1 to 20.
// TC: 1 service-class number, 2-21 criteria 1 to 20.
// A criterion expression is an operator byte followed by operands of the criterion's width; facts
// and operands compare bytewise (numbers big-endian, texts left-aligned in blanks). An
// expression too short for its operator's operands is a table fault (0xDFE5), never a read
// past its buffer. Dates are checked as calendar dates and compared as YYYYMMDD numbers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cp1252.h"
#include "etat_familles.h"

namespace thelvane::tarif::familles {

using namespace thelvane::cp1252;

namespace {

// The criteria's level (1: invoice, 0: act), width and the exclusion of criterion 1 by
// criterion 6 (index 5).
constexpr uint8_t bCritereF[NB_CRITERES] = {0, 0, 0, 0, 1, 0, 1, 1, 1, 1,
                                            0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
// These widths size the fact buffers and also set the step between operands in an expression, so
// changing one changes how the expressions of that criterion are cut. Criterion 8 is 2 bytes wide:
// an '=' expression takes 3 bytes and a '[' expression 5.
constexpr uint8_t ucCritereT[NB_CRITERES] = {1, 4, 1, 4, 1, 1, 1, 2, 1, 1,
                                             1, 1, 13, 2, 1, 1, 17, 2, 1, 1};
// Entries are indexes counted from 0, and 0xFF means no exclusion. What excludes is the presence
// of the other criterion's expression in the line, not its result.
constexpr uint8_t ucCritereE[NB_CRITERES] = {5,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Columns count from 1 here and in bSTSSIpkg_LireLigne, whereas tailles_colonnes and types are
// indexed from 0, hence the shifts by one between the two.
constexpr uint8_t COLONNE_CRITERES_T5 = 13;
constexpr uint8_t COLONNE_CRITERES_TC = 2;

bool bloquant(const ActeA8* a) { return a->Diagnostics.bBloquant != 0; }

// The signed integer of an integer column as read (its bytes in the host's order).
int32_t entier(uint8_t* octets, uint64_t n, char type) {
  if (type == 'I' || type == 'U') vSTSSIpkg_RealigneDonnee(octets, n);
  return lSTSSIpkg_TranscrireLong(octets, n);
}

// Reads the 20 criterion columns from `premiere` into the line's buffers: false when a column
// cannot be read; 0xDFEF in `cr` when a buffer cannot be had, 0xDFE5 for a column longer than a
// criterion length can say.
bool lire_criteres(TableOuverte* t, uint8_t premiere, uint8_t* longueurs, char** expressions,
                   uint16_t* cr) {
  // On an early return the buffers obtained so far stay in `expressions`, and the owner of the
  // line releases them. The pointers are overwritten without being freed, so they must be null on
  // entry.
  for (uint8_t i = 0; i < NB_CRITERES; ++i) {
    const uint8_t colonne = uint8_t(premiere + i);
    // A table with too few columns makes the line unusable but leaves `cr` as it was: the caller
    // sees an invalid line, not an error.
    if (t == nullptr || t->table == nullptr || colonne > t->tailles_colonnes.size()) return false;
    const uint64_t largeur = t->tailles_colonnes[colonne - 1];
    // A column of width 0 counts as a criterion not filled in; tester skips it and no buffer is
    // taken.
    if (largeur == 0) {
      longueurs[i] = 0;
      continue;
    }
    // Lengths are kept in one byte, so a width of 256 would be stored as 0 and the criterion would
    // pass for an absent one.
    if (largeur > 0xFF) {
      *cr = STSA8_ERR_INTERNE;
      return false;
    }
    auto* tampon = static_cast<char*>(pvSTSA8_malloc(std::size_t(largeur) + 1));
    if (tampon == nullptr) {
      *cr = STSA8_ERR_MEMOIRE;
      return false;
    }
    // The buffer is handed to the line before the read, so that a failed read does not lose it.
    expressions[i] = tampon;
    uint64_t n = 0;
    if (!bSTSSIpkg_LireLigne(t, colonne, reinterpret_cast<uint8_t*>(tampon), largeur, &n)) return false;
    // n may be smaller than the column width. When it is 0 the criterion is ignored like an empty
    // column, but its buffer still has to be released.
    tampon[n] = '\0';
    longueurs[i] = uint8_t(n);
  }
  return true;
}

// Null entries are skipped and released ones set back to null, so this works on a line read
// halfway and may be called twice.
void liberer_expressions(char** expressions) {
  for (int i = 0; i < NB_CRITERES; ++i)
    if (expressions[i] != nullptr) {
      vSTSA8_free(expressions[i]);
      expressions[i] = nullptr;
    }
}

// Hexadecimal byte pairs of `n` bytes, for the traces.
struct Hexa {
  // Two digits for each of at most 255 bytes, plus the terminator, make 511 characters.
  char texte[2 * 0xFF + 1];
  Hexa(const uint8_t* o, std::size_t n) {
    texte[0] = '\0';
    // Each call writes two digits and a terminator, and the next call overwrites that terminator,
    // so the text is complete after each step.
    for (std::size_t i = 0; i < n && i < 0xFF; ++i) std::snprintf(texte + 2 * i, 3, "%02X", o[i]);
  }
};
// A zero byte in a numeric fact ends the text early under %s, whereas the hexadecimal form printed
// beside it still shows the bytes that follow.
struct Texte {
  char texte[0xFF + 1];
  Texte(const uint8_t* o, std::size_t n) {
    if (n > 0xFF) n = 0xFF;
    std::memcpy(texte, o, n);
    texte[n] = '\0';
  }
};

// The evaluation of one expression against a fact (none when absent).
uint16_t evaluer(uint8_t indice, const uint8_t* e, uint8_t longueur, const uint8_t* fait,
                 const char* table, uint8_t* resultat) {
  const unsigned numero = indice + 1u;
  const uint8_t w = ucCritereT[indice];
  // The operator is read without a length test, so a caller must never pass an empty expression.
  // tester skips lengths of 0 and the two public wrappers refuse them.
  const char op = char(e[0]);
  *resultat = 0;
  // With no fact, '~' is the one operator that succeeds. '#' and '}' fail too, so "different from
  // X" is not true of a missing value. The length check below is not reached on this path.
  if (fait == nullptr) {
    STSA8_TRACE(2, "usSTSA8_EvaluerCritere(Num %u - Donnee ABSENTE - Operateur=\"%c\")", numero, op);
    *resultat = op == '~';
  } else {
    // The fact and the operands are written out only for a trace that is on.
    if (cadre().bActivationTrace)
      STSA8_TRACE(2, "usSTSA8_EvaluerCritere(Num %u - Donnee=%s(%s) - Operateur=\"%c\")", numero,
                  Texte(fait, w).texte, Hexa(fait, w).texte, op);
    if (longueur > 1 && cadre().bActivationTrace) {
      STSA8_TRACE(2, "Lg crit %s=%u", table, unsigned(longueur));
      STSA8_TRACE(2, "Liste=");
      for (unsigned p = 1; p + w <= longueur; p += w)
        STSA8_TRACE(2, "[%s(%s)]", Texte(e + p, w).texte, Hexa(e + p, w).texte);
    }
    // The operands each operator reads must be in the expression.
    const unsigned requis = op == '[' ? 2u * w : (op == '=' || op == '#' || op == '<' || op == '>' ||
                                                  op == '(' || op == ')')
                                                     ? w
                                                     : 0u;
    // The 1 is the operator byte. With a 2-byte criterion, '[' needs 1 + 4 = 5 bytes and '<' needs
    // 3. The list operators and '~' require no operand, so a single byte is enough for them.
    if (1u + requis > longueur) {
      STSA8_TRACE(5, "ERREUR Critere %u : expression de %u octets pour l'operateur \"%c\"", numero,
                  unsigned(longueur), op);
      return STSA8_ERR_INTERNE;
    }
    // The comparison is made just for operators whose operand has been checked to exist.
    // Big-endian order makes memcmp agree with unsigned numeric order: 300 is 01 2C and 255 is 00
    // FF, so the first byte already decides.
    const int c = requis > 0 ? std::memcmp(fait, e + 1, w) : 0;
    switch (op) {
      case '=': *resultat = c == 0; break;
      case '#': *resultat = c != 0; break;
      case '<': *resultat = c < 0; break;
      case '>': *resultat = c > 0; break;
      // The round brackets include equality: '(' is at most, ')' is at least.
      case '(': *resultat = c <= 0; break;
      case ')': *resultat = c >= 0; break;
      // Both bounds are included and the lower one comes first. With one-byte operands 10 and 20,
      // the facts 10 and 20 pass and 21 does not.
      case '[': *resultat = c >= 0 && std::memcmp(fait, e + 1 + w, w) <= 0; break;
      case '{':
      case '}': {
        bool egal = false;
        // The division drops an incomplete last operand: 6 bytes with a width of 2 give 5 / 2 = 2
        // operands. An empty list makes '{' false and '}' true.
        for (unsigned k = 0; k < unsigned(longueur - 1) / w && !egal; ++k)
          egal = std::memcmp(fait, e + 1 + k * w, w) == 0;
        *resultat = op == '{' ? egal : !egal;
        break;
      }
      // The fact is present in this branch, so the test for absence keeps its result of 0.
      case '~': break;
      // An unknown operator makes the criterion fail with a warning in the traces, and no error
      // code is returned.
      default: STSA8_TRACE(3, "WARNING - Operateur inconnu de ZUV-A8"); break;
    }
  }
  if (*resultat)
    STSA8_TRACE(2, "Crit\xE8re %u OK", numero);
  else
    STSA8_TRACE(2, "Crit\xE8re %u KO", numero);
  return STSA8_OK;
}

// Steps common to the two criteria tests: the line's valid flag follows its criteria.
uint16_t tester(uint8_t* valide, const uint8_t* longueurs, char* const* expressions,
                FactureA8* f, ActeA8* a, const char* table) {
  uint16_t cr = STSA8_OK;
  // The criteria are joined by "and", and the loop stops at the first one that fails. Later facts
  // are then not valued for this line, and no diagnostic is raised for them. A line that is
  // already invalid on entry is left alone.
  for (uint8_t i = 0; i < NB_CRITERES && *valide && cr == STSA8_OK; ++i) {
    if (longueurs[i] == 0) {
      STSA8_TRACE(2, "Crit\xE8re %u non renseign\xE9 => ignor\xE9", i + 1u);
      continue;
    }
    if (ucCritereE[i] != 0xFF && longueurs[ucCritereE[i]] != 0) {
      STSA8_TRACE(2, "Crit\xE8re %u exclu par pr\xE9sence du crit\xE8re %u", i + 1u, ucCritereE[i] + 1u);
      continue;
    }
    Critere& valeurs = bCritereF[i] ? f->Criteres : a->Criteres;
    // A valued fact stays in the invoice or the act and serves the following lines, T5 and TC
    // alike. A fact found absent keeps its null pointer, so it is looked for again at the next
    // line that tests it.
    if (valeurs.Valeurs[i] == nullptr) {
      cr = bCritereF[i] ? usSTSA8_ValoriserCritereF(a, f, i) : usSTSA8_ValoriserCritereA(a, f, i);
      if (cr != STSA8_OK) break;
    }
    // Valuing a fact may have raised a blocking diagnostic. The line is then dropped while the
    // return code stays STSA8_OK, so the caller has to look at the act's diagnostics to tell this
    // from a criterion that failed.
    if (bloquant(a)) {
      *valide = 0;
      break;
    }
    uint8_t resultat = 0;
    cr = evaluer(i, reinterpret_cast<const uint8_t*>(expressions[i]), longueurs[i], valeurs.Valeurs[i],
                 table, &resultat);
    *valide = resultat;
  }
  // Needed when valuing a fact fails, since the break leaves the flag at 1.
  if (cr != STSA8_OK) *valide = 0;
  return cr;
}

// The label of an act datum by the act's group.
const char* par_groupe(const ActeA8* a, const char* g1610, const char* g1620, const char* g1630) {
  // Groups other than 1620 and 1630 get the first label.
  return a->NumGroupe == 1620 ? g1620 : a->NumGroupe == 1630 ? g1630 : g1610;
}

// Submits the diagnostic and returns the code of that submission, not a sign that the datum is
// missing. The fact stays absent, and tester decides from the blocking flag whether to go on.
uint16_t manque(ActeA8* a, const char* complement) {
  return usSTSA8_SoumettreDiagnostic(&a->Diagnostics, "0204", complement);
}

// Shared by the age criterion and by the application-date test, so both report a missing act date
// in the same words.
uint16_t manque_date_acte(ActeA8* a) {
  return manque(a, par_groupe(a, "Date d'exécution"_w1252.c_str(), "Date du déplacement IFD"_w1252.c_str(),
                              "Date du déplacement IK"_w1252.c_str()));
}

// Writes a number big-endian in the criterion's width.
uint16_t ecrire_nombre(Critere* c, uint8_t i, uint32_t valeur) {
  // The buffer is reserved just when there is a value to write, because a non-null pointer is what
  // marks a fact as present.
  const uint16_t cr = usSTSA8_ReserverCritere(c, i);
  if (cr == STSA8_OK) vSTSSIpkg_TranscrireUPourTable(valeur, c->Valeurs[i], ucCritereT[i]);
  return cr;
}

// Writes a text left-aligned in blanks in the criterion's width.
uint16_t ecrire_texte(Critere* c, uint8_t i, const char* texte, std::size_t n) {
  const uint16_t cr = usSTSA8_ReserverCritere(c, i);
  if (cr == STSA8_OK) {
    // The blanks go in first because operands are compared over the full width: in the four bytes
    // of criterion 2, a code of three letters ends with one blank. A longer text is cut at the
    // width.
    std::memset(c->Valeurs[i], ' ', ucCritereT[i]);
    std::memcpy(c->Valeurs[i], texte, n < ucCritereT[i] ? n : ucCritereT[i]);
  }
  return cr;
}

void avertir(unsigned numero) {
  // This does no more than trace. Criteria 5 and 6 then leave the fact absent, while criteria 8,
  // 10, 12, 13 and 15 go on to value it.
  STSA8_TRACE(3, "WARNING : Critere %u normalement reserv\xE9 \xE0 d'autres regimes", numero);
}

bool regime(const FactureA8* f, std::initializer_list<unsigned> codes) {
  // An invoice without a regime code matches no list, so conditions written with !regime(...) are
  // true for it.
  if (!f->CodeRegime.bPresent) return false;
  for (unsigned c : codes)
    if (f->CodeRegime.Valeur == c) return true;
  return false;
}

// The speciality of criteria 1 and 6: the act's executing one, else the invoice's.
bool specialite(const ActeA8* a, const FactureA8* f, uint8_t* valeur) {
  // The act's own speciality wins even when the invoice has one too. When neither is present,
  // `valeur` is left untouched.
  if (a->CodeSpecialiteExecutant.bPresent) {
    *valeur = a->CodeSpecialiteExecutant.Valeur;
    return true;
  }
  if (f->CodeSpecialiteFacture.bPresent) {
    *valeur = f->CodeSpecialiteFacture.Valeur;
    return true;
  }
  return false;
}

// Column 2 of the line of T9 or T10 whose column 1 holds `cle`; false when there is none.
uint16_t traduire(FactureA8* f, TableFacture t, uint8_t cle, uint8_t* valeur, bool* trouve) {
  *trouve = false;
  // The table is opened on demand, and an error there is returned as such. A key without a row is
  // no error: the code is STSA8_OK, `trouve` stays false and the criterion ends up absent.
  const uint16_t cr = usSTSA8_OuvrirTableFacture(f, t);
  if (cr != STSA8_OK) return cr;
  // The search places the table on the row found, and the read of column 2 below depends on that
  // position.
  if (!bSTSSIpkg_RechercherLigne(f->Tables[t], 1, &cle, 1, false, nullptr)) return STSA8_OK;
  uint64_t n = 0;
  *trouve = bSTSSIpkg_LireLigne(f->Tables[t], 2, valeur, 1, &n) && n == 1;
  return STSA8_OK;
}

// The low byte of a text read as a decimal number ("%d": leading digits, 0 when none).
uint8_t decimal(const char* texte) { return uint8_t(std::atoi(texte)); }

}  // namespace

// The fields are overwritten without freeing the expressions, so a line that has been read must go
// through usSTSA8_LibererLigneT5 first.
uint16_t usSTSA8_InitLigneT5(LigneT5* l) {
  *l = LigneT5{};
  return STSA8_OK;
}

// Just the expression buffers go. The lengths, the valid flag and the parameters keep their
// values, so the line must be initialised again before it is reused.
uint16_t usSTSA8_LibererLigneT5(LigneT5* l) {
  liberer_expressions(l->Expressions);
  return STSA8_OK;
}

// The same order applies as for T5 lines: release what was read, then initialise.
uint16_t usSTSA8_InitLigneTC(LigneTC* l) {
  *l = LigneTC{};
  return STSA8_OK;
}

uint16_t usSTSA8_LibererLigneTC(LigneTC* l) {
  liberer_expressions(l->Expressions);
  return STSA8_OK;
}

// The line must be freshly initialised: a missing date or parameter is not written, so an old
// value would survive. Failures before the criteria give an invalid line with STSA8_OK; an error
// code can come just from lire_criteres.
uint16_t usSTSA8_LireLigneT5(TableOuverte* t5, LigneT5* l) {
  STSA8_TRACE(2, "usSTSA8_LireLigneT5 >> IN");
  uint16_t cr = STSA8_OK;
  bool utilisable = false;
  uint64_t n = 0;
  uint8_t octets[12] = {};
  // The single-pass loop lets each failed read leave by break to the common ending, with
  // `utilisable` still false.
  do {
    // Up to three bytes are read and the terminator goes after them, so NumFormule needs room for
    // four. An empty formula makes the line unusable.
    if (!bSTSSIpkg_LireLigne(t5, 3, reinterpret_cast<uint8_t*>(l->NumFormule), 3, &n) || n == 0) break;
    l->NumFormule[n] = '\0';
    if (!bSTSSIpkg_LireLigne(t5, 2, &l->CodeTraitement, 1, &n) || n == 0) break;
    // Unlike the formula and the treatment code, the date is optional. A failed read, fewer than 4
    // bytes or four zero bytes all mean that the line has no application date.
    if (bSTSSIpkg_LireLigne(t5, 1, octets, sizeof octets, &n) && n >= 4 &&
        (octets[0] | octets[1] | octets[2] | octets[3]) != 0) {
      // Outside date columns the year is big-endian: 07 D0 gives 7 * 256 + 208 = 2000.
      uint16_t annee = 0;
      if (t5->table->types[0] == 'D')
        std::memcpy(&annee, octets, 2);  // a date column's year comes in the host's order
      else
        annee = uint16_t(octets[0] << 8 | octets[1]);
      // Month and day are stored as read. Whether they form a calendar date is checked when the
      // line is tested.
      l->DateApplication = ParametreD{1, annee, octets[2], octets[3]};
      STSA8_TRACE(2, "Formule=%s - CT=%u - Date application=%02u/%02u/%u", l->NumFormule,
                  unsigned(l->CodeTraitement), unsigned(octets[3]), unsigned(octets[2]), unsigned(annee));
    } else {
      STSA8_TRACE(2, "Formule=%s - CT=%u - Pas de date d'application", l->NumFormule,
                  unsigned(l->CodeTraitement));
    }
    bool parametres = true;
    for (uint8_t p = 0; p < NB_PARAMETRES && parametres; ++p) {
      uint8_t mot[4] = {};
      // A column that cannot be read spoils the whole line, while one that reads as empty just
      // leaves that parameter absent.
      if (!bSTSSIpkg_LireLigne(t5, uint8_t(4 + p), mot, sizeof mot, &n)) {
        parametres = false;
      } else if (n == 0) {
        STSA8_TRACE(2, "Info sur parametre %u absente de T5", p + 1u);
      } else {
        const int32_t v = entier(mot, n, t5->table->types[3 + p]);
        // The low bit is the presence mark: 201 gives 100, 1 gives a present 0, and 200 is absent.
        // Testing against 0 rather than 1 also covers negative words, whose remainder is -1: -3
        // gives -1.
        if (v % 2 != 0) l->Parametres[p] = ParametreL{1, v / 2};
      }
    }
    if (!parametres) break;
    utilisable = lire_criteres(t5, COLONNE_CRITERES_T5, l->Longueurs, l->Expressions, &cr);
  } while (false);
  l->bValide = utilisable ? 1 : 0;
  STSA8_TRACE(2, utilisable ? "=> Descripteur valide" : "=> Descripteur non valide");
  return usSTSA8_FinRoutine("usSTSA8_LireLigneT5", cr);
}

uint16_t usSTSA8_LireLigneTC(TableOuverte* tc, LigneTC* l) {
  STSA8_TRACE(2, "usSTSA8_LireLigneTC >> IN");
  uint16_t cr = STSA8_OK;
  bool utilisable = false;
  uint64_t n = 0;
  // Up to four bytes are read, so NumClasse needs room for five with the terminator. A row without
  // a class number is invalid but is not an error.
  if (bSTSSIpkg_LireLigne(tc, 1, reinterpret_cast<uint8_t*>(l->NumClasse), 4, &n) && n > 0) {
    l->NumClasse[n] = '\0';
    STSA8_TRACE(2, "Num prestation = %s", l->NumClasse);
    utilisable = lire_criteres(tc, COLONNE_CRITERES_TC, l->Longueurs, l->Expressions, &cr);
  }
  l->bValide = utilisable ? 1 : 0;
  STSA8_TRACE(2, utilisable ? "=> Descripteur valide" : "=> Descripteur non valide");
  return usSTSA8_FinRoutine("usSTSA8_LireLigneTC", cr);
}

// Calling it again keeps the existing buffer. As a non-null entry means "present" to tester and
// evaluer, it must be called just when a value is about to be written.
uint16_t usSTSA8_ReserverCritere(Critere* c, uint8_t indice) {
  if (indice >= NB_CRITERES) return STSA8_ERR_INTERNE;
  if (c->Valeurs[indice] != nullptr) return STSA8_OK;
  c->Valeurs[indice] = static_cast<uint8_t*>(pvSTSA8_malloc(ucCritereT[indice]));
  return c->Valeurs[indice] != nullptr ? STSA8_OK : STSA8_ERR_MEMOIRE;
}

// The act is needed although the fact belongs to the invoice, because missing data are reported in
// the act's diagnostics. Criteria 5, 7, 8, 10 and 19 report a missing datum; 9, 16, 17, 18 and 20
// stay absent silently.
uint16_t usSTSA8_ValoriserCritereF(ActeA8* a, FactureA8* f, uint8_t indice) {
  STSA8_TRACE(2, "usSTSA8_ValoriserCritereF >> IN NumCritere=%u", indice + 1u);
  uint16_t cr = STSA8_OK;
  Critere* c = &f->Criteres;
  // An act-level criterion is refused here, since its value would land in the invoice and serve
  // other acts.
  if (indice >= NB_CRITERES || !bCritereF[indice]) return usSTSA8_FinRoutine("usSTSA8_ValoriserCritereF", STSA8_ERR_INTERNE);
  switch (indice + 1) {
    case 5:
      if (!f->bGamex) {
        avertir(5);
      } else if (!f->SecteurActivite.bPresent) {
        cr = manque(a, "Secteur d'activité"_w1252.c_str());
      } else {
        uint8_t v = 0;
        bool trouve = false;
        // The fact is the translation found in T9, not the activity sector itself. A sector
        // without a row leaves the criterion absent and raises no diagnostic.
        cr = traduire(f, T9, f->SecteurActivite.Valeur, &v, &trouve);
        if (cr == STSA8_OK && trouve) cr = ecrire_nombre(c, indice, v);
      }
      break;
    case 7:
      if (f->CodeConventionnel.bPresent)
        cr = ecrire_nombre(c, indice, f->CodeConventionnel.Valeur);
      else
        cr = manque(a, "Code conventionnel");
      break;
    case 8:
      if (regime(f, {1, 2, 3, 8, 10})) avertir(8);
      if (f->NumeroCaisseExecutant.bPresent)
        cr = ecrire_nombre(c, indice, f->NumeroCaisseExecutant.Valeur);
      else
        cr = manque(a, "Numéro de caisse exécutant"_w1252.c_str());
      break;
    case 9:
      // Both a null pointer and an empty text leave the criterion absent.
      if (f->TypeContrat != nullptr && f->TypeContrat[0] != '\0')
        cr = ecrire_nombre(c, indice, decimal(f->TypeContrat));
      break;
    case 10: {
      if (!(regime(f, {1, 3, 8, 10}) || (regime(f, {2}) && !f->bGamex))) avertir(10);
      // When several groups are present the highest number wins: 1511 with 1513 gives 41, not 10.
      // Zero stands for none of the four and leads to the diagnostic.
      const uint8_t nature = f->bGroupe1514 ? 90 : f->bGroupe1513 ? 41 : f->bGroupe1512 ? 30 : f->bGroupe1511 ? 10 : 0;
      cr = nature != 0 ? ecrire_nombre(c, indice, nature) : manque(a, "Nature d'assurance");
      break;
    }
    case 16:
      if (f->TypeServicesAssocies.bPresent)
        cr = ecrire_nombre(c, indice, uint8_t(f->TypeServicesAssocies.Valeur));
      break;
    case 17: {
      const std::size_t n = std::strlen(f->cServicesAssocies);
      if (n > 0) {
        // Without group 107 just the last 8 characters count: with 12 characters, debut is 4 and
        // the text starts at the fifth. With the group the text is taken from its start, and
        // ecrire_texte cuts it at 17.
        const std::size_t debut = f->bGroupe107 || n <= 8 ? 0 : n - 8;
        cr = ecrire_texte(c, indice, f->cServicesAssocies + debut, n - debut);
      }
      break;
    }
    case 18:
      if (f->CodeSituation.bPresent) cr = ecrire_nombre(c, indice, f->CodeSituation.Valeur);
      break;
    case 19:
      if (f->TopMedecinReferent.bPresent)
        cr = ecrire_nombre(c, indice, uint8_t(f->TopMedecinReferent.Valeur));
      else
        cr = manque(a, "Top médecin référent"_w1252.c_str());
      break;
    case 20:
      if (f->CodeCaisse.bPresent) {
        STSA8_TRACE(2, "%s", "Prise en compte du critère 20 (code caisse)"_w1252.c_str());
        STSA8_TRACE(2, "Code caisse = %s", f->CodeCaisse.Valeur);
        // The criterion is one byte wide and decimal() keeps the low byte: "012" gives 12, and
        // "300" gives 300 - 256 = 44.
        cr = ecrire_nombre(c, indice, decimal(f->CodeCaisse.Valeur));
      }
      break;
    default: break;
  }
  return usSTSA8_FinRoutine("usSTSA8_ValoriserCritereF", cr);
}

uint16_t usSTSA8_ValoriserCritereA(ActeA8* a, FactureA8* f, uint8_t indice) {
  STSA8_TRACE(2, "usSTSA8_ValoriserCritereA >> IN NumCritere=%u", indice + 1u);
  uint16_t cr = STSA8_OK;
  Critere* c = &a->Criteres;
  // The reverse of the check for invoice facts: each criterion belongs to exactly one of the two
  // functions, as bCritereF says.
  if (indice >= NB_CRITERES || bCritereF[indice]) return usSTSA8_FinRoutine("usSTSA8_ValoriserCritereA", STSA8_ERR_INTERNE);
  const bool indemnite = a->NumGroupe == 1620 || a->NumGroupe == 1630;
  switch (indice + 1) {
    case 1: {
      uint8_t v = 0;
      cr = specialite(a, f, &v) ? ecrire_nombre(c, indice, v) : manque(a, "Code spécialité (facture)"_w1252.c_str());
      break;
    }
    case 2:
      if (a->CodePrestation.bPresent)
        cr = ecrire_texte(c, indice, a->CodePrestation.Valeur, std::strlen(a->CodePrestation.Valeur));
      else
        cr = manque(a, par_groupe(a, "Code prestation", "Code IFD", "Type d'IK"));
      break;
    case 3:
      // For groups 1620 and 1630 the blank is written into the act itself, not just into the
      // criterion, so code that reads the act afterwards sees it as present.
      if (indemnite) a->CodeComplementPrestation = ParametreC{1, ' '};
      if (a->CodeComplementPrestation.bPresent)
        cr = ecrire_nombre(c, indice, uint8_t(a->CodeComplementPrestation.Valeur));
      break;
    case 4:
      // The act is changed here too: its coefficient becomes 100, which the criterion holds as 00
      // 00 00 64.
      if (indemnite) a->Coefficient = ParametreL{1, 100};
      cr = ecrire_nombre(c, indice, uint32_t(int32_t(a->Coefficient.Valeur)));
      break;
    case 6: {
      uint8_t v = 0;
      if (!f->bGamex) {
        avertir(6);
      } else if (!specialite(a, f, &v)) {
        cr = manque(a, "Code spécialité (facture)"_w1252.c_str());
      } else {
        uint8_t t = 0;
        bool trouve = false;
        // Criterion 6 compares the T10 translation of the speciality that criterion 1 uses
        // directly. A speciality without a row leaves it absent.
        cr = traduire(f, T10, v, &t, &trouve);
        if (cr == STSA8_OK && trouve) cr = ecrire_nombre(c, indice, t);
      }
      break;
    }
    case 11: {
      // A birth date that is no calendar date counts from 1 January of its year.
      if (f->DateNaissance.bPresent && !usSTSA8_DateValide(f->DateNaissance)) {
        // The correction is made in the invoice and stays there, so the acts that follow are
        // computed with the same date.
        f->DateNaissance.Mois = 1;
        f->DateNaissance.Jour = 1;
      }
      if (!f->DateNaissance.bPresent)
        cr = manque(a, "Date de naissance du bénéficiaire"_w1252.c_str());
      if (cr == STSA8_OK && !a->DateExecution.bPresent) cr = manque_date_acte(a);
      // The result 2 means that the birth date is the earlier one. Otherwise no age is written and
      // the criterion stays absent without a diagnostic.
      if (cr == STSA8_OK && f->DateNaissance.bPresent && a->DateExecution.bPresent &&
          usSTSA8_CompareDate(f->DateNaissance, a->DateExecution) == 2)
        cr = ecrire_nombre(c, indice, uint8_t(usSTSA8_CalculeAge(f->DateNaissance, a->DateExecution)));
      break;
    }
    case 12: {
      if (!regime(f, {2}) || f->bGamex) avertir(12);
      // The groups are tried in the order 2100, 1740, 1730, 1710, which is not the order of the
      // values: 1740 together with 1730 gives 2. With no group the value is 0 and is still
      // written, so this fact is present either way.
      const uint8_t famille = a->bGroupe2100 ? 4 : a->bGroupe1740 ? 2 : a->bGroupe1730 ? 3 : a->bGroupe1710 ? 1 : 0;
      cr = ecrire_nombre(c, indice, famille);
      break;
    }
    case 13:
      if (!regime(f, {2}) || f->bGamex) avertir(13);
      // An empty detail code leaves the criterion absent, without a diagnostic.
      if (a->CodeDetailActe[0] != '\0')
        cr = ecrire_texte(c, indice, a->CodeDetailActe, std::strlen(a->CodeDetailActe));
      break;
    case 14:
      if (a->TauxApplicable.bPresent)
        cr = ecrire_nombre(c, indice, uint32_t(a->TauxApplicable.Valeur));
      else
        cr = manque(a, par_groupe(a, "Taux applicable à la prestation"_w1252.c_str(),
                                  "Taux applicable à l'indemnité forfaitaire"_w1252.c_str(),
                                  "Taux applicable à l'indemnité kilométrique"_w1252.c_str()));
      break;
    case 15:
      if (f->bGamex || regime(f, {1, 3, 8, 10})) avertir(15);
      // The criterion holds a yes or no, not the amount: 1 when the amount is zero or negative, 0
      // when it is positive.
      if (a->MRO.bPresent)
        cr = ecrire_nombre(c, indice, a->MRO.Valeur <= 0 ? 1 : 0);
      else
        cr = manque(a, "Montant remboursable par l'AMO");
      break;
    default: break;
  }
  return usSTSA8_FinRoutine("usSTSA8_ValoriserCritereA", cr);
}

// Evaluates one criterion on facts already valued. The caller passes the invoice's or the act's
// facts according to the criterion's level; a fact not yet valued counts as absent, and the
// exclusion of criterion 1 is not applied.
uint16_t usSTSA8_EvaluerCritere(const LigneT5* l, const Critere* c, uint8_t indice, uint8_t* resultat) {
  if (indice >= NB_CRITERES || l->Longueurs[indice] == 0) return STSA8_ERR_INTERNE;
  return evaluer(indice, reinterpret_cast<const uint8_t*>(l->Expressions[indice]), l->Longueurs[indice],
                 c->Valeurs[indice], "T5", resultat);
}

uint16_t usSTSA8_EvaluerCritereTC(const LigneTC* l, const Critere* c, uint8_t indice,
                                  uint8_t* resultat) {
  // A length of 0 is refused because evaluer reads the operator byte without testing for it.
  if (indice >= NB_CRITERES || l->Longueurs[indice] == 0) return STSA8_ERR_INTERNE;
  return evaluer(indice, reinterpret_cast<const uint8_t*>(l->Expressions[indice]), l->Longueurs[indice],
                 c->Valeurs[indice], "TC", resultat);
}

uint16_t usSTSA8_TesterCriteres(LigneT5* l, LigneT5* retenue, FactureA8* f, ActeA8* a) {
  STSA8_TRACE(2, "usSTSA8_TesterCriteres >> IN");
  uint16_t cr = tester(&l->bValide, l->Longueurs, l->Expressions, f, a, "T5");
  // A line without an application date is accepted on its criteria alone.
  if (cr == STSA8_OK && l->bValide && l->DateApplication.bPresent) {
    const ParametreD& acte = a->DateExecution;
    const ParametreD& application = l->DateApplication;
    // The date is asked for just when the line needs it, so an act without a date raises this
    // diagnostic if a line got past its criteria and carries an application date.
    if (!acte.bPresent) {
      l->bValide = 0;
      cr = manque_date_acte(a);
    } else if (!usSTSA8_DateValide(acte) || !usSTSA8_DateValide(application)) {
      // A date that is no calendar date is a fault, never moved to another day.
      STSA8_TRACE(2, "Dates incorrectes Date Acte=%u/%u/%u ou Date Application=%u/%u/%u",
                  unsigned(acte.Jour), unsigned(acte.Mois), unsigned(acte.Annee),
                  unsigned(application.Jour), unsigned(application.Mois), unsigned(application.Annee));
      l->bValide = 0;
      cr = STSA8_ERR_INTERNE;
    } else if (usSTSA8_CompareDate(application, acte) == 1) {
      STSA8_TRACE(2, "Date d'application posterieure \xE0 l'acte (Date Acte=%02u/%02u/%u Date Application=%02u/%02u/%u) => KO",
                  unsigned(acte.Jour), unsigned(acte.Mois), unsigned(acte.Annee), unsigned(application.Jour),
                  unsigned(application.Mois), unsigned(application.Annee));
      // The line is dropped without an error. An application date equal to the act's date is not
      // later, so it passes.
      l->bValide = 0;
    } else {
      STSA8_TRACE(2, "Date d'application anterieure \xE0 l'acte (Date Acte=%02u/%02u/%u Date Application=%02u/%02u/%u) => OK",
                  unsigned(acte.Jour), unsigned(acte.Mois), unsigned(acte.Annee), unsigned(application.Jour),
                  unsigned(application.Mois), unsigned(application.Annee));
    }
  }
  // The first line that passes becomes the retained one and gives up its own flag. If a line is
  // already retained, this one keeps its flag at 1, and usSTSA8_TesterDateValidite can then decide
  // between the two.
  if (cr == STSA8_OK && l->bValide && !retenue->bValide) {
    // The expressions are not copied, so the retained line shares no buffer with this one and
    // stays usable after the current line is released.
    std::memcpy(retenue->NumFormule, l->NumFormule, sizeof retenue->NumFormule);
    retenue->CodeTraitement = l->CodeTraitement;
    retenue->DateApplication = l->DateApplication;
    std::memcpy(retenue->Parametres, l->Parametres, sizeof retenue->Parametres);
    retenue->bValide = 1;
    l->bValide = 0;
  }
  return usSTSA8_FinRoutine("usSTSA8_TesterCriteres", cr);
}

// TC lines have neither an application date nor a retained line, so the outcome is simply the
// valid flag.
uint16_t usSTSA8_TesterCriteresTC(LigneTC* l, FactureA8* f, ActeA8* a) {
  STSA8_TRACE(2, "usSTSA8_TesterCriteresTC >> IN");
  return usSTSA8_FinRoutine("usSTSA8_TesterCriteresTC", tester(&l->bValide, l->Longueurs, l->Expressions, f, a, "TC"));
}

uint16_t usSTSA8_TesterDateValidite(LigneT5* courante, LigneT5* retenue) {
  STSA8_TRACE(2, "usSTSA8_TesterDateValidite >> IN");
  uint16_t cr = STSA8_OK;
  const ParametreD& c = courante->DateApplication;
  const ParametreD& r = retenue->DateApplication;
  // If either date is missing nothing is decided: both lines keep their flags, and the current one
  // stays valid beside the retained one.
  if (c.bPresent && r.bPresent) {
    if (!usSTSA8_DateValide(c) || !usSTSA8_DateValide(r)) {
      STSA8_TRACE(5, "Dates incorrectes DateLigneRetenue=%u/%u/%u DateLigneCourante=%u/%u/%u",
                  unsigned(r.Jour), unsigned(r.Mois), unsigned(r.Annee), unsigned(c.Jour),
                  unsigned(c.Mois), unsigned(c.Annee));
      // The retained line is left as it was; the current one is dropped and the error goes back to
      // the caller.
      courante->bValide = 0;
      cr = STSA8_ERR_INTERNE;
    } else {
      // The order is worked out before any copy, because r refers to the date inside `retenue`,
      // which the copy below overwrites.
      const uint16_t ordre = usSTSA8_CompareDate(c, r);
      // The later application date wins, and the current line's flag is cleared because its
      // content now lives in `retenue`. An older current line is just dropped. With equal dates
      // neither branch runs and the current line remains valid, which shows the caller that the
      // two were not separated.
      if (ordre == 1) {
        std::memcpy(retenue->NumFormule, courante->NumFormule, sizeof retenue->NumFormule);
        retenue->CodeTraitement = courante->CodeTraitement;
        retenue->DateApplication = courante->DateApplication;
        std::memcpy(retenue->Parametres, courante->Parametres, sizeof retenue->Parametres);
        courante->bValide = 0;
      } else if (ordre == 2) {
        courante->bValide = 0;
      }
    }
  }
  return usSTSA8_FinRoutine("usSTSA8_TesterDateValidite", cr);
}

}  // namespace thelvane::tarif::familles
